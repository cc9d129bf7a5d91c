// The owned error object made from a text: the string's own display and
// debug output, no cause, and the fixed description.
// Layer: allocation
#pragma once

#include <utility>

#include <orva/error.hpp>
#include <orva/fmt.hpp>
#include <orva/string.hpp>

namespace orva::boxed {

struct StringError {
  string::String text;

  Str description() const { return error::DEFAULT_DESCRIPTION; }
};

// The text copied into a new string and boxed as an error object.
ORVA_EXPORT error::BoxDynError string_error_from(Str text);

}  // namespace orva::boxed

namespace orva::fmt {
template <>
struct Display<boxed::StringError> {
  ORVA_EXPORT static Result fmt(const boxed::StringError& e, Formatter& f);
};
template <>
struct Debug<boxed::StringError> {
  ORVA_EXPORT static Result fmt(const boxed::StringError& e, Formatter& f);
};
}  // namespace orva::fmt

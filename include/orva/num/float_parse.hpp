// The error of float parsing: the text was empty, or it was not a float.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>

namespace orva::num::float_parse {

struct ParseFloatError {
  enum class Kind : u8 { Empty = 0, Invalid = 1 };
  Kind kind;
  friend constexpr bool operator==(ParseFloatError a, ParseFloatError b) {
    return a.kind == b.kind;
  }
};
static_assert(sizeof(ParseFloatError) == 1);

}  // namespace orva::num::float_parse

namespace orva::num {
using float_parse::ParseFloatError;
}

namespace orva::fmt {
// "cannot parse float from empty string" or "invalid float literal", padded.
template <>
struct Display<::orva::num::float_parse::ParseFloatError> {
  ORVA_EXPORT static Result fmt(const ::orva::num::float_parse::ParseFloatError& e, Formatter& f);
};
// ParseFloatError { kind: Empty } / ParseFloatError { kind: Invalid }
template <>
struct Debug<::orva::num::float_parse::ParseFloatError> {
  ORVA_EXPORT static Result fmt(const ::orva::num::float_parse::ParseFloatError& e, Formatter& f);
};
template <>
struct Debug<::orva::num::float_parse::ParseFloatError::Kind> {
  ORVA_EXPORT static Result fmt(const ::orva::num::float_parse::ParseFloatError::Kind& k,
                                Formatter& f);
};
}  // namespace orva::fmt

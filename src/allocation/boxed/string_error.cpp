/*
 * Turns borrowed text into a boxed error holding its own string, and prints that error just as the
 * text itself would print, in display or debug form.
 */
#include <orva/boxed/string_error.hpp>
#include <orva/fmt/builders.hpp>

namespace orva::boxed {

error::BoxDynError string_error_from(Str text) {
  return error::box_error(StringError{string::String::from(text)});
}

}  // namespace orva::boxed

namespace orva::fmt {

Result Display<boxed::StringError>::fmt(const boxed::StringError& e, Formatter& f) {
  return Display<Str>::fmt(e.text.as_str(), f);
}
Result Debug<boxed::StringError>::fmt(const boxed::StringError& e, Formatter& f) {
  return Debug<Str>::fmt(e.text.as_str(), f);
}

}  // namespace orva::fmt

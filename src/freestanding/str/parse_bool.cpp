/*
 * Accepts exactly `true` or `false`, with no trimming or case folding, and supplies the message
 * for the error anything else gives.
 */
#include <orva/num/parse.hpp>
#include <orva/str/error.hpp>

namespace orva::str {

Result<bool, ParseBoolError> parse_bool(Str s) {
  if (s == Str("true")) return true;
  if (s == Str("false")) return false;
  return Err{ParseBoolError{}};
}

}  // namespace orva::str

namespace orva::fmt {

Result Display<str::ParseBoolError>::fmt(const str::ParseBoolError&, Formatter& f) {
  return f.pad("provided string was not `true` or `false`");
}

}  // namespace orva::fmt

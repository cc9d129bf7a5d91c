#include <orva/fmt/builders.hpp>
#include <orva/num/error.hpp>

namespace orva::fmt {

namespace {
// Debug of the unit value, as a tuple field: "()" through the padding.
Result unit_debug(const void*, Formatter& f) { return f.pad("()"); }
constexpr DebugVTable UNIT_DEBUG{nullptr, 0, 1, &unit_debug};
}  // namespace

Result Display<::orva::num::error::TryFromIntError>::fmt(const ::orva::num::error::TryFromIntError&, Formatter& f) {
  return f.pad(::orva::num::error::TRY_FROM_INT_ERROR_DISPLAY);
}

Result Debug<::orva::num::error::TryFromIntError>::fmt(const ::orva::num::error::TryFromIntError& e, Formatter& f) {
  return f.debug_tuple("TryFromIntError").field(DynDebug{&e, &UNIT_DEBUG}).finish();
}

}  // namespace orva::fmt

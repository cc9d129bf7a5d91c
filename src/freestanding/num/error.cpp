/*
 * Gives the integer conversion and parse errors their message and debug texts. Messages go through
 * the formatter's padding, while the debug forms of the two errors use the tuple and struct
 * builders. A parse error is described by its kind alone, through two switches that must cover the
 * same kinds: one for the message, one for the bare name.
 */
#include <orva/fmt/builders.hpp>
#include <orva/num/error.hpp>

namespace orva::fmt {

namespace {
// Debug of the unit value, as a tuple field: "()" through the padding.
Result unit_debug(const void*, Formatter& f) { return f.pad("()"); }
// Size 0 and alignment 1 describe a value without storage, which suits unit_debug ignoring its
// pointer.
constexpr DebugVTable UNIT_DEBUG{nullptr, 0, 1, &unit_debug};
}  // namespace

Result Display<::orva::num::error::TryFromIntError>::fmt(const ::orva::num::error::TryFromIntError&,
                                                         Formatter& f) {
  return f.pad(::orva::num::error::TRY_FROM_INT_ERROR_DISPLAY);
}

Result Debug<::orva::num::error::TryFromIntError>::fmt(const ::orva::num::error::TryFromIntError& e,
                                                       Formatter& f) {
  // The address of the error only fills the pointer slot; UNIT_DEBUG prints "()" without reading
  // it.
  return f.debug_tuple("TryFromIntError").field(DynDebug{&e, &UNIT_DEBUG}).finish();
}

namespace {
using ::orva::num::error::IntErrorKind;

Str int_error_text(IntErrorKind k) {
  switch (k) {
    case IntErrorKind::Empty:
      return "cannot parse integer from empty string";
    case IntErrorKind::InvalidDigit:
      return "invalid digit found in string";
    case IntErrorKind::PosOverflow:
      return "number too large to fit in target type";
    case IntErrorKind::NegOverflow:
      return "number too small to fit in target type";
    case IntErrorKind::Zero:
      return "number would be zero for non-zero type";
    case IntErrorKind::NotAPowerOfTwo:
      return "number is not a power of two";
  }
  // The switch has no default, so a kind without a case would arrive here, which is undefined
  // behaviour. A new kind needs a case both here and in int_error_kind_name.
  __builtin_unreachable();
}

Str int_error_kind_name(IntErrorKind k) {
  switch (k) {
    case IntErrorKind::Empty:
      return "Empty";
    case IntErrorKind::InvalidDigit:
      return "InvalidDigit";
    case IntErrorKind::PosOverflow:
      return "PosOverflow";
    case IntErrorKind::NegOverflow:
      return "NegOverflow";
    case IntErrorKind::Zero:
      return "Zero";
    case IntErrorKind::NotAPowerOfTwo:
      return "NotAPowerOfTwo";
  }
  __builtin_unreachable();
}
}  // namespace

Result Display<::orva::num::error::ParseIntError>::fmt(const ::orva::num::error::ParseIntError& e,
                                                       Formatter& f) {
  return f.pad(int_error_text(e.kind));
}

Result Debug<::orva::num::error::ParseIntError>::fmt(const ::orva::num::error::ParseIntError& e,
                                                     Formatter& f) {
  return f.debug_struct_field1_finish("ParseIntError", "kind", DynDebug::of(e.kind));
}

// A unit variant's name goes to the sink unpadded.
Result Debug<::orva::num::error::IntErrorKind>::fmt(const ::orva::num::error::IntErrorKind& k,
                                                    Formatter& f) {
  return f.write_str(int_error_kind_name(k));
}

}  // namespace orva::fmt

// Messages that show values in their Debug form.
#include <orva/fmt/args.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/ops/range.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/str/validations.hpp>

namespace {
// A type-erased value placed in a request with "{:?}".
struct Erased {
  // Held as DynDebug, so one non-template function can print operands of differing types.
  orva::fmt::DynDebug value;
};
}  // namespace

// Lets "{:?}" accept an Erased by forwarding to the value it wraps, with the same formatter and
// therefore the same options.
template <>
struct orva::fmt::Debug<Erased> {
  static Result fmt(const Erased& e, Formatter& f) { return e.value.fmt(f); }
};

namespace orva::panicking {

// The operands arrive type-erased and are wrapped in Erased so that the format strings can print
// them. panic_fmt does not return, so the second message is reached only when args is none.
void assert_failed_inner(AssertKind kind, fmt::DynDebug left, fmt::DynDebug right,
                         Option<fmt::Arguments> args, const panic::Location& loc) {
  Str op = kind == AssertKind::Eq ? Str("==") : kind == AssertKind::Ne ? Str("!=") : Str("matches");
  Erased l{left}, r{right};
  if (args.is_some()) {
    // The uneven leading spaces line up the colons after left and right.
    panic_fmt(fmt::format_args<"assertion `left {} right` failed: {}\n  left: {:?}\n right: {:?}">(
                  op, *args, l, r),
              loc);
  }
  panic_fmt(
      fmt::format_args<"assertion `left {} right` failed\n  left: {:?}\n right: {:?}">(op, l, r),
      loc);
}

}  // namespace orva::panicking

namespace orva::result {

// The caller's msg comes first, then the error in Debug form through Erased.
void unwrap_failed(Str msg, fmt::DynDebug error, const panic::Location& loc) {
  Erased e{error};
  panicking::panic_fmt(fmt::format_args<"{}: {:?}">(msg, e), loc);
}

}  // namespace orva::result

namespace orva::str {

void slice_error_fail(Str s, usize begin, usize end, const panic::Location& loc) {
  slice_error_fail_rt(s, begin, end, loc);
}

namespace {

// The index must lie inside a character, which the caller checks with inside_char. Stepping back
// over continuation bytes finds the lead byte, stepping forward finds the next boundary. In "a€"
// (bytes 61 E2 82 AC) index 2 gives floor 1 and ceil 4, so the message shows '€' and bytes 1..4.
ORVA_NORETURN void not_a_boundary(bool start, Str s, usize index, const panic::Location& loc) {
  const u8* b = reinterpret_cast<const u8*>(s.ptr);
  usize floor = index;
  while (floor > 0 && validations::is_continuation(b[floor])) --floor;
  usize ceil = index;
  while (ceil < s.len && validations::is_continuation(b[ceil])) ++ceil;
  // Decoding has to start at the lead byte, not at the failing index.
  const u8* at = b + floor;
  char32_t c = validations::next_code_point(at);
  ops::Range<usize> bytes{floor, ceil};
  if (start)
    panicking::panic_fmt(
        fmt::format_args<
            "start byte index {} is not a char boundary; it is inside {:?} (bytes {:?} of string)">(
            index, c, bytes),
        loc);
  panicking::panic_fmt(
      fmt::format_args<
          "end byte index {} is not a char boundary; it is inside {:?} (bytes {:?} of string)">(
          index, c, bytes),
      loc);
}

// Index 0 and s.len are boundaries by definition; the length test also keeps the read inside the
// string.
bool inside_char(Str s, usize i) {
  return i != 0 && i < s.len && validations::is_continuation(static_cast<u8>(s.ptr[i]));
}

ORVA_NORETURN void end_out_of_bounds(usize end, usize len, const panic::Location& loc) {
  panicking::panic_fmt(
      fmt::format_args<"end byte index {} is out of bounds for string of length {}">(end, len),
      loc);
}

}  // namespace

// The tests run in a fixed order and the first that holds decides the message: begin past the
// length, end past the length, begin after end, then an index inside a character.
void slice_error_fail_rt(Str s, usize begin, usize end, const panic::Location& loc) {
  if (begin > s.len)
    panicking::panic_fmt(
        fmt::format_args<"start byte index {} is out of bounds for string of length {}">(begin,
                                                                                         s.len),
        loc);
  if (end > s.len) end_out_of_bounds(end, s.len, loc);
  if (begin > end)
    panicking::panic_fmt(fmt::format_args<"byte range starts at {} but ends at {}">(begin, end),
                         loc);
  // Both indices are within the length by now; begin is reported when both split a character.
  if (inside_char(s, begin)) not_a_boundary(true, s, begin, loc);
  if (inside_char(s, end)) not_a_boundary(false, s, end, loc);
  end_out_of_bounds(end, s.len, loc);
}

// Uses a fixed message with no formatting, so the string and the indices are ignored.
void slice_error_fail_ct(Str, usize, usize, const panic::Location& loc) {
  panicking::panic("failed to slice string", loc);
}

}  // namespace orva::str

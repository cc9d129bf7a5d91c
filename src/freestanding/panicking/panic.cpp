// The freestanding panic entry points: each builds its message on the stack
// and hands it, with the caller's location, to the panic handler.
#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panic/panic_info.hpp>
#include <orva/panicking/panic.hpp>

// A frame that must not be unwound through (the hosted layer's trampoline):
// should the handler unwind out of a non-unwinding panic anyway, its landing
// pad raises "panic in a function that cannot unwind".
extern "C" void __orva_call_nounwind(void (*f)(void*), void* data);

namespace orva::panicking {

// Every panic in this file that may unwind ends here. The PanicInfo points at args and loc rather
// than owning them, so it is valid only while this frame is alive. The third field says that
// unwinding is allowed, the fourth that the backtrace is not suppressed; panic_nounwind_fmt sets
// them differently.
void panic_fmt(fmt::Arguments args, const panic::Location& loc) {
  panic::PanicInfo info{&args, &loc, true, false};
  __zelkc::zelk_begin_unwind(info);
}

// For messages that need no formatting: the text becomes the whole message, and braces in it are
// not read as placeholders.
void panic(Str msg, const panic::Location& loc) { panic_fmt(fmt::Arguments::from_str(msg), loc); }

// Forwards only what as_str() yields from args, printed as a value through "{}".
void const_panic_fmt(fmt::Arguments args, const panic::Location& loc) {
  panic_fmt(fmt::format_args<"{}">(args.as_str()), loc);
}

namespace {
// Adapts the handler to the void(*)(void*) shape that the trampoline takes. The pointer must be to
// a PanicInfo, since the cast cannot check it.
void begin_unwind_thunk(void* info) {
  __zelkc::zelk_begin_unwind(*static_cast<const panic::PanicInfo*>(info));
}
}  // namespace

// The non-unwinding counterpart of panic_fmt: the info is marked as unable to unwind, and the
// handler is called through the trampoline rather than directly, so an unwind that starts anyway
// is stopped there. The info lives in this frame, which stays in place during the call.
void panic_nounwind_fmt(fmt::Arguments args, bool force_no_backtrace, const panic::Location& loc) {
  panic::PanicInfo info{&args, &loc, false, force_no_backtrace};
  __orva_call_nounwind(&begin_unwind_thunk, &info);
  // Tells the compiler that the trampoline does not come back; returning from it would be
  // undefined behaviour.
  __builtin_unreachable();
}

void panic_nounwind(Str msg, const panic::Location& loc) {
  panic_nounwind_fmt(fmt::Arguments::from_str(msg), false, loc);
}

// Differs from panic_nounwind only in asking the handler to leave out the backtrace.
void panic_nounwind_nobacktrace(Str msg, const panic::Location& loc) {
  panic_nounwind_fmt(fmt::Arguments::from_str(msg), true, loc);
}

// This is itself a non-unwinding panic, because the frame that reports it has no way to let an
// exception pass.
void panic_cannot_unwind(const panic::Location& loc) {
  panic_nounwind("panic in a function that cannot unwind", loc);
}

void panic_in_cleanup(const panic::Location& loc) {
  panic_nounwind_nobacktrace("panic in a destructor during cleanup", loc);
}

// The parameters are index then len, but the message names len first, so the arguments are swapped
// on purpose.
void panic_bounds_check(usize index, usize len, const panic::Location& loc) {
  panic_fmt(fmt::format_args<"index out of bounds: the len is {} but the index is {}">(len, index),
            loc);
}

// Both numbers print in hexadecimal with a prefix: required 8 and found 4100 read as "a multiple
// of 0x8 but is 0x1004". It goes through the non-unwinding path, as do the two checks below.
void panic_misaligned_pointer_dereference(usize required, usize found, const panic::Location& loc) {
  panic_nounwind_fmt(
      fmt::format_args<
          "misaligned pointer dereference: address must be a multiple of {:#x} but is {:#x}">(
          required, found),
      false, loc);
}

void panic_null_pointer_dereference(const panic::Location& loc) {
  panic_nounwind_fmt(fmt::Arguments::from_str("null pointer dereference occurred"), false, loc);
}

// The value is taken as u128 so that an integer of up to 128 bits can be shown without truncation.
void panic_invalid_enum_construction(u128 value, const panic::Location& loc) {
  panic_nounwind_fmt(
      fmt::format_args<"trying to construct an enum from an invalid value {:#x}">(value), false,
      loc);
}

}  // namespace orva::panicking

namespace orva::panicking::panic_const {
// Each use defines one function that panics with a fixed text, so no values are formatted. These
// go through panic_fmt and may therefore unwind.
#define ORVA_PANIC_CONST(name, text) \
  void name(const panic::Location& loc) { panic_fmt(fmt::Arguments::from_str(text), loc); }
// Division and remainder have both an overflow and a by-zero entry, as the two failures differ:
// for signed types the smallest value divided by -1 overflows though the divisor is not zero.
ORVA_PANIC_CONST(panic_const_add_overflow, "attempt to add with overflow")
ORVA_PANIC_CONST(panic_const_sub_overflow, "attempt to subtract with overflow")
ORVA_PANIC_CONST(panic_const_mul_overflow, "attempt to multiply with overflow")
ORVA_PANIC_CONST(panic_const_div_overflow, "attempt to divide with overflow")
ORVA_PANIC_CONST(panic_const_rem_overflow, "attempt to calculate the remainder with overflow")
ORVA_PANIC_CONST(panic_const_neg_overflow, "attempt to negate with overflow")
ORVA_PANIC_CONST(panic_const_shr_overflow, "attempt to shift right with overflow")
ORVA_PANIC_CONST(panic_const_shl_overflow, "attempt to shift left with overflow")
ORVA_PANIC_CONST(panic_const_div_by_zero, "attempt to divide by zero")
ORVA_PANIC_CONST(panic_const_rem_by_zero,
                 "attempt to calculate the remainder with a divisor of zero")
ORVA_PANIC_CONST(panic_const_coroutine_resumed, "coroutine resumed after completion")
ORVA_PANIC_CONST(panic_const_async_fn_resumed, "`async fn` resumed after completion")
ORVA_PANIC_CONST(panic_const_async_gen_fn_resumed, "`async gen fn` resumed after completion")
ORVA_PANIC_CONST(panic_const_gen_fn_none,
                 "`gen fn` should just keep returning `None` after completion")
ORVA_PANIC_CONST(panic_const_coroutine_resumed_panic, "coroutine resumed after panicking")
ORVA_PANIC_CONST(panic_const_async_fn_resumed_panic, "`async fn` resumed after panicking")
ORVA_PANIC_CONST(panic_const_async_gen_fn_resumed_panic, "`async gen fn` resumed after panicking")
ORVA_PANIC_CONST(panic_const_gen_fn_none_panic,
                 "`gen fn` should just keep returning `None` after panicking")
ORVA_PANIC_CONST(panic_const_coroutine_resumed_drop, "coroutine resumed after async drop")
ORVA_PANIC_CONST(panic_const_async_fn_resumed_drop, "`async fn` resumed after async drop")
ORVA_PANIC_CONST(panic_const_async_gen_fn_resumed_drop, "`async gen fn` resumed after async drop")
ORVA_PANIC_CONST(panic_const_gen_fn_none_drop, "`gen fn` resumed after async drop")
#undef ORVA_PANIC_CONST
}  // namespace orva::panicking::panic_const

namespace orva::num::overflow_panic {
// From here to shl the texts equal those of the panic_const functions above; a change to one
// wording needs the same change in the other.
void add(const panic::Location& loc) { panicking::panic("attempt to add with overflow", loc); }
void sub(const panic::Location& loc) { panicking::panic("attempt to subtract with overflow", loc); }
void mul(const panic::Location& loc) { panicking::panic("attempt to multiply with overflow", loc); }
void div(const panic::Location& loc) { panicking::panic("attempt to divide with overflow", loc); }
void rem(const panic::Location& loc) {
  panicking::panic("attempt to calculate the remainder with overflow", loc);
}
void neg(const panic::Location& loc) { panicking::panic("attempt to negate with overflow", loc); }
void shr(const panic::Location& loc) {
  panicking::panic("attempt to shift right with overflow", loc);
}
void shl(const panic::Location& loc) {
  panicking::panic("attempt to shift left with overflow", loc);
}
// This one has no counterpart among the panic_const functions.
void cast_integer(const panic::Location& loc) {
  panicking::panic("attempt to cast integer with overflow", loc);
}
}  // namespace orva::num::overflow_panic

namespace orva::num::int_sqrt {
void panic_for_negative_argument(const panic::Location& loc) {
  panicking::panic("argument of integer square root cannot be negative", loc);
}
}  // namespace orva::num::int_sqrt
namespace orva::num::int_log10 {
// Zero is rejected along with negative numbers, as it has no logarithm, whereas the square root
// above excludes negatives only.
void panic_for_nonpositive_argument(const panic::Location& loc) {
  panicking::panic("argument of integer logarithm must be positive", loc);
}
}  // namespace orva::num::int_log10
namespace orva::slice::sort {
void panic_on_ord_violation(const panic::Location& loc) {
  panicking::panic("user-provided comparison function does not correctly implement a total order",
                   loc);
}
}  // namespace orva::slice::sort

namespace orva::option {
void unwrap_failed(const panic::Location& loc) {
  panicking::panic("called `Option::unwrap()` on a `None` value", loc);
}
// The message is passed as a value to "{}", so braces inside it print as they are.
void expect_failed(Str msg, const panic::Location& loc) {
  panicking::panic_fmt(fmt::format_args<"{}">(msg), loc);
}
}  // namespace orva::option

namespace orva::cell {
// Reported separately from the mutable case below, so the message tells which kind of borrow was
// in the way.
void panic_already_borrowed(const panic::Location& loc) {
  panicking::panic("RefCell already borrowed", loc);
}
void panic_already_mutably_borrowed(const panic::Location& loc) {
  panicking::panic("RefCell already mutably borrowed", loc);
}
}  // namespace orva::cell
namespace orva::cell::lazy {
void panic_poisoned(const panic::Location& loc) {
  panicking::panic("LazyCell instance has previously been poisoned", loc);
}
}  // namespace orva::cell::lazy

namespace orva::slice::index {

namespace {
// Shared by both range checks below, so that they report a bad end in the same words.
ORVA_NORETURN void end_out_of_range(usize end, usize len, const panic::Location& loc) {
  panicking::panic_fmt(
      fmt::format_args<"range end index {} out of range for slice of length {}">(end, len), loc);
}
}  // namespace

// Takes a half-open range and reports the first problem found: start, then end, against the
// length, and only then their order. For length 10, start 12 with end 3 is reported as a start out
// of range, not as a reversed range.
void slice_index_fail(usize start, usize end, usize len, const panic::Location& loc) {
  if (start > len)
    panicking::panic_fmt(
        fmt::format_args<"range start index {} out of range for slice of length {}">(start, len),
        loc);
  if (end > len) end_out_of_range(end, len, loc);
  if (start > end)
    panicking::panic_fmt(fmt::format_args<"slice index starts at {} but ends at {}">(start, end),
                         loc);
  end_out_of_range(end, len, loc);
}

// Takes an inclusive end and converts it to the half-open form. With length 5, start 4 and end 2
// this becomes 4..3, and the message says that the slice starts at 4 but ends at 3.
void slice_index_inclusive_fail(usize start, usize end, usize len, const panic::Location& loc) {
  // Must come before the addition: the largest usize plus one would wrap to 0. After it, end + 1
  // is at most len. An end out of range is thus reported before a bad start, and with the
  // inclusive index as given.
  if (end >= len) end_out_of_range(end, len, loc);
  slice_index_fail(start, end + 1, len, loc);
}

}  // namespace orva::slice::index

namespace orva::slice::copy_from_slice_impl {
// The destination length is the first parameter, but the message gives the source length first;
// keep the swap when editing either.
void len_mismatch_fail(usize dst_len, usize src_len, const panic::Location& loc) {
  panicking::panic_fmt(
      fmt::format_args<
          "copy_from_slice: source slice length ({}) does not match destination slice length ({})">(
          src_len, dst_len),
      loc);
}
}  // namespace orva::slice::copy_from_slice_impl

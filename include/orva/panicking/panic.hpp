// Panic entry points of the freestanding layer: the basic entry points, the
// message-building checks compiled code calls, and the assertion reports.
// Every entry point never returns and takes the caller's location last.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/panic/location.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::panicking {

// --- the basic entry points (freestanding) --------------------------------

// Hands the request and the location to the panic handler.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_fmt(fmt::Arguments args, const panic::Location& loc);
// A static message. The text must outlive the panic: a caught payload
// still refers to it.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic(Str msg, const panic::Location& loc);
// A request known to be a plain string, panicked with as "{}".
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void const_panic_fmt(fmt::Arguments args,
                                                         const panic::Location& loc);
// Non-unwinding: the report, then "thread caused non-unwinding panic.
// aborting.".
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_nounwind_fmt(fmt::Arguments args,
                                                            bool force_no_backtrace,
                                                            const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_nounwind(Str msg, const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_nounwind_nobacktrace(Str msg,
                                                                    const panic::Location& loc);
// Non-unwinding "panic in a function that cannot unwind".
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_cannot_unwind(const panic::Location& loc);
// Non-unwinding, without backtrace: "panic in a destructor during cleanup".
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_in_cleanup(const panic::Location& loc);

// --- message-building entry points -----------------------------------------

ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_bounds_check(usize index, usize len,
                                                            const panic::Location& loc);
// The three below do not unwind.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_misaligned_pointer_dereference(
    usize required, usize found, const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_null_pointer_dereference(const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_invalid_enum_construction(
    u128 value, const panic::Location& loc);

}  // namespace orva::panicking

// Compiler-inserted checks: each panics with its fixed message.
namespace orva::panicking::panic_const {
#define ORVA_PANIC_CONST(name) \
  ORVA_EXPORT ORVA_NORETURN ORVA_COLD void name(const panic::Location& loc);
ORVA_PANIC_CONST(panic_const_add_overflow)
ORVA_PANIC_CONST(panic_const_sub_overflow)
ORVA_PANIC_CONST(panic_const_mul_overflow)
ORVA_PANIC_CONST(panic_const_div_overflow)
ORVA_PANIC_CONST(panic_const_rem_overflow)
ORVA_PANIC_CONST(panic_const_neg_overflow)
ORVA_PANIC_CONST(panic_const_shr_overflow)
ORVA_PANIC_CONST(panic_const_shl_overflow)
ORVA_PANIC_CONST(panic_const_div_by_zero)
ORVA_PANIC_CONST(panic_const_rem_by_zero)
ORVA_PANIC_CONST(panic_const_coroutine_resumed)
ORVA_PANIC_CONST(panic_const_async_fn_resumed)
ORVA_PANIC_CONST(panic_const_async_gen_fn_resumed)
ORVA_PANIC_CONST(panic_const_gen_fn_none)
ORVA_PANIC_CONST(panic_const_coroutine_resumed_panic)
ORVA_PANIC_CONST(panic_const_async_fn_resumed_panic)
ORVA_PANIC_CONST(panic_const_async_gen_fn_resumed_panic)
ORVA_PANIC_CONST(panic_const_gen_fn_none_panic)
ORVA_PANIC_CONST(panic_const_coroutine_resumed_drop)
ORVA_PANIC_CONST(panic_const_async_fn_resumed_drop)
ORVA_PANIC_CONST(panic_const_async_gen_fn_resumed_drop)
ORVA_PANIC_CONST(panic_const_gen_fn_none_drop)
#undef ORVA_PANIC_CONST
}  // namespace orva::panicking::panic_const

// The integer methods' own overflow reports.
namespace orva::num::overflow_panic {
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void add(const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void sub(const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void mul(const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void div(const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void rem(const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void neg(const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void shr(const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void shl(const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void cast_integer(const panic::Location& loc);
}  // namespace orva::num::overflow_panic

namespace orva::num::int_sqrt {
// "argument of integer square root cannot be negative"
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_for_negative_argument(const panic::Location& loc);
}  // namespace orva::num::int_sqrt
namespace orva::num::int_log10 {
// "argument of integer logarithm must be positive"
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_for_nonpositive_argument(const panic::Location& loc);
}  // namespace orva::num::int_log10
namespace orva::slice::sort {
// "user-provided comparison function does not correctly implement a total order"
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_on_ord_violation(const panic::Location& loc);
}  // namespace orva::slice::sort

namespace orva::option {
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void unwrap_failed(const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void expect_failed(Str msg, const panic::Location& loc);
}  // namespace orva::option

namespace orva::cell {
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_already_borrowed(const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_already_mutably_borrowed(const panic::Location& loc);
}  // namespace orva::cell
namespace orva::cell::lazy {
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_poisoned(const panic::Location& loc);
}  // namespace orva::cell::lazy

namespace orva::slice::index {
// start > len, end > len, start > end, in that order.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void slice_index_fail(usize start, usize end, usize len,
                                                          const panic::Location& loc);
// An inclusive range start..=end: converted to start..end+1 first.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void slice_index_inclusive_fail(usize start, usize end,
                                                                    usize len,
                                                                    const panic::Location& loc);
}  // namespace orva::slice::index
namespace orva::slice::copy_from_slice_impl {
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void len_mismatch_fail(usize dst_len, usize src_len,
                                                           const panic::Location& loc);
}  // namespace orva::slice::copy_from_slice_impl

namespace orva::str {
// Slicing `s` at [begin, end) failed; the message never contains the text.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void slice_error_fail(Str s, usize begin, usize end,
                                                          const panic::Location& loc);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void slice_error_fail_rt(Str s, usize begin, usize end,
                                                             const panic::Location& loc);
// The variant of compile-time evaluation: "failed to slice string".
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void slice_error_fail_ct(Str s, usize begin, usize end,
                                                             const panic::Location& loc);
}  // namespace orva::str

namespace orva::result {
// "{}: {:?}": the message, then the error in Debug form.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void unwrap_failed(Str msg, fmt::DynDebug error,
                                                       const panic::Location& loc);
inline constexpr Str UNWRAP_FAILED_MESSAGE = "called `Result::unwrap()` on an `Err` value";
}  // namespace orva::result

// The allocation layer's vector index checks, each given (index, length).
namespace orva::panicking {

// --- assertions -----------------------------------------------------------

enum class AssertKind : u8 { Eq = 0, Ne = 1, Match = 2 };

// "assertion `left OP right` failed[: message]\n  left: L\n right: R".
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void assert_failed_inner(AssertKind kind, fmt::DynDebug left,
                                                             fmt::DynDebug right,
                                                             Option<fmt::Arguments> args,
                                                             const panic::Location& loc);

// Typed front end: passes the two values with their Debug functions.
template <typename T, typename U>
ORVA_NORETURN ORVA_COLD ORVA_NOINLINE void assert_failed(AssertKind kind, const T& left,
                                                         const U& right,
                                                         Option<fmt::Arguments> args,
                                                         const panic::Location& loc) {
  assert_failed_inner(kind, fmt::DynDebug::of(left), fmt::DynDebug::of(right), args, loc);
}

namespace assert_matches_failed {
// The source text of a pattern; its Debug form is the text unquoted.
struct Pattern {
  Str text;
};
}  // namespace assert_matches_failed

template <typename T>
ORVA_NORETURN ORVA_COLD ORVA_NOINLINE void assert_matches_failed_fn(const T& left, Str pattern,
                                                                    Option<fmt::Arguments> args,
                                                                    const panic::Location& loc) {
  assert_matches_failed::Pattern p{pattern};
  assert_failed_inner(AssertKind::Match, fmt::DynDebug::of(left), fmt::DynDebug::of(p), args, loc);
}

}  // namespace orva::panicking

namespace orva::fmt {
template <>
struct Debug<panicking::assert_matches_failed::Pattern> {
  static Result fmt(const panicking::assert_matches_failed::Pattern& p, Formatter& f) {
    return f.write_str(p.text);
  }
};
}  // namespace orva::fmt

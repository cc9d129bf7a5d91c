// One-time initialisation for programs. The completed test is inline (one
// acquire load); everything else is the library's cold path.
#pragma once

#include <source_location>
#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/panic/location.hpp>
#include <orva/sys/sync/once/futex.hpp>

namespace orva::sync::once {

using OnceState = sys::sync::once::futex::OnceState;

namespace detail {
// The caller's position, built only on the slow path.
inline panic::Location location_of(const std::source_location& s) {
  return panic::Location{Str::from_cstr(s.file_name()), s.line(), s.column()};
}
}  // namespace detail

class Once {
 public:
  constexpr Once() = default;
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  bool is_completed() const { return inner.is_completed(); }

  // Runs `f()` once; a poisoned once panics at the caller's position.
  template <typename F>
  ORVA_INLINE void call_once(F&& f, std::source_location at = std::source_location::current()) {
    if (ORVA_LIKELY(inner.is_completed())) return;
    auto run = [&f](OnceState&) { std::forward<F>(f)(); };
    call_slow(false, run, at);
  }
  // Runs `f(state)` once, also over a poisoned once (`state.was_poisoned()`).
  template <typename F>
  ORVA_INLINE void call_once_force(F&& f,
                                   std::source_location at = std::source_location::current()) {
    if (ORVA_LIKELY(inner.is_completed())) return;
    auto run = [&f](OnceState& s) { std::forward<F>(f)(s); };
    call_slow(true, run, at);
  }
  // Blocks until some other call completes the once; panics if poisoned.
  ORVA_INLINE void wait(std::source_location at = std::source_location::current()) {
    if (!inner.is_completed()) wait_slow(false, at);
  }
  // Blocks until complete; a poisoned once is waited out until a forced
  // call completes it.
  ORVA_INLINE void wait_force(std::source_location at = std::source_location::current()) {
    if (!inner.is_completed()) wait_slow(true, at);
  }

  // The state word, for code that must see the encoding.
  sys::sync::once::futex::Once& raw() { return inner; }

 private:
  template <typename R>
  ORVA_NOINLINE void call_slow(bool force, R& run, const std::source_location& at) {
    panic::Location loc = detail::location_of(at);
    inner.call(force, sys::sync::once::futex::once_fn(run), loc);
  }
  ORVA_NOINLINE void wait_slow(bool force, const std::source_location& at) {
    panic::Location loc = detail::location_of(at);
    inner.wait(force, loc);
  }

  sys::sync::once::futex::Once inner;
};
static_assert(sizeof(Once) == 4);

}  // namespace orva::sync::once

namespace orva::sync {
using once::Once;
using once::OnceState;
}  // namespace orva::sync

namespace orva::fmt {
// The field-less structure "Once", non-exhaustive: Once { .. }.
template <>
struct Debug<sync::once::Once> {
  ORVA_EXPORT static Result fmt(const sync::once::Once& o, Formatter& f);
};
// OnceState { poisoned: <bool> }.
template <>
struct Debug<sys::sync::once::futex::OnceState> {
  ORVA_EXPORT static Result fmt(const sys::sync::once::futex::OnceState& s, Formatter& f);
};
}  // namespace orva::fmt

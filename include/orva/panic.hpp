// Panic payloads, the information a panic hook receives, catching and
// resuming panics, and the backtrace style of panic reports.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include <orva/any.hpp>
#include <orva/boxed/any.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/panic/location.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva::panic {

// The interface through which the panic handler and the unwinder see a
// payload. Table: destructor, size, alignment, then display, take_box, get,
// as_str.
struct PanicPayloadVTable {
  void (*drop_in_place)(void*);
  usize size;
  usize align;
  // Writes the message to a formatter.
  fmt::Result (*display)(void* self, fmt::Formatter& f);
  // Moves the value out into a new owned heap object.
  any::BoxAny (*take_box)(void* self);
  // Borrows the value.
  any::DynAny (*get)(void* self);
  // The message as a static string, if there is one.
  Option<Str> (*as_str)(void* self);
};
static_assert(offsetof(PanicPayloadVTable, as_str) == 48);

// A mutable reference to a payload: {object, table}.
struct PanicPayload {
  void* data;
  const PanicPayloadVTable* vtable;

  any::BoxAny take_box() const { return vtable->take_box(data); }
  any::DynAny get() const { return vtable->get(data); }
  Option<Str> as_str() const { return vtable->as_str(data); }
};
static_assert(sizeof(PanicPayload) == 16);

// What a panic hook receives.
struct PanicHookInfo {
  any::DynAny payload;
  const Location* location;
  bool may_unwind;
  bool suppress_backtrace;

  const Location& loc() const { return *location; }
};
static_assert(sizeof(PanicHookInfo) == 32 && offsetof(PanicHookInfo, may_unwind) == 24);

enum class BacktraceStyle : u8 { Short = 0, Full = 1, Off = 2 };

// The style of backtraces in panic reports: decided once from ZELK_BACKTRACE
// unless set before; "full" is Full, unset or "0" Off, anything else Short.
// None only if a value outside the three styles was stored.
ORVA_EXPORT Option<BacktraceStyle> get_backtrace_style();
ORVA_EXPORT void set_backtrace_style(BacktraceStyle style);

// Re-raises a caught payload without running the panic hook.
ORVA_EXPORT ORVA_NORETURN void resume_unwind(any::BoxAny payload);

}  // namespace orva::panic

namespace orva::fmt {
// "panicked at file:line:col", then ":\n" and the message when the payload is
// a static or growable string.
template <>
struct Display<panic::PanicHookInfo> {
  ORVA_EXPORT static Result fmt(const panic::PanicHookInfo& info, Formatter& f);
};
}  // namespace orva::fmt

namespace orva::panicking {

// Calls f(data) under a catching frame. Returns true if f panicked; the
// payload is then in *payload and the panic counts are decreased.
ORVA_EXPORT bool try_(void (*f)(void*), void* data, any::BoxAny* payload);

}  // namespace orva::panicking

namespace orva::panic {

namespace detail {
template <typename F, typename R, typename V>
struct CatchFrame {
  F* f;
  alignas(V) unsigned char out[sizeof(V)];
  static void call(void* p) {
    CatchFrame* fr = static_cast<CatchFrame*>(p);
    if constexpr (std::is_void_v<R>) {
      // Stored first: read only if f returns, and f's call can then be the
      // last thing this frame does.
      new (fr->out) V(true);
      (*fr->f)();
    } else {
      new (fr->out) V((*fr->f)());
    }
  }
};
}  // namespace detail

// Runs f and catches a panic that unwinds out of it, as compiled code does with
// its catching frames: the value f returns, or the panic's payload. The caller
// owns the payload (destroy() it, or resume_unwind it).
template <typename F>
auto catch_unwind(F&& f) -> Result<
    std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, bool, std::invoke_result_t<F&>>,
    any::BoxAny> {
  using R = std::invoke_result_t<F&>;
  using V = std::conditional_t<std::is_void_v<R>, bool, R>;
  using Frame = detail::CatchFrame<std::remove_reference_t<F>, R, V>;
  Frame fr;
  fr.f = &f;
  any::BoxAny payload;
  if (panicking::try_(&Frame::call, &fr, &payload)) return Err{payload};
  V* v = std::launder(reinterpret_cast<V*>(fr.out));
  Result<V, any::BoxAny> r(std::move(*v));
  v->~V();
  return r;
}

}  // namespace orva::panic

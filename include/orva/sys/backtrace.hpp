// Markers that trim short backtraces: frames above the end marker (the panic
// machinery) and below the begin marker (the runtime's start-up) are left out.
// Both appear as frames of their own: never inlined, never tail calls.
#pragma once

#include <utility>

#include <orva/config.hpp>

namespace orva::sys::backtrace {

// Calls f(data). The library wraps its panic entries and the out-of-memory
// hook in it.
ORVA_EXPORT ORVA_NOINLINE void __zelk_end_short_backtrace(void (*f)(void*), void* data);

// Calls f and returns its result; programs wrap their main function and thread
// entries in it.
template <typename F>
[[gnu::noinline]] auto __zelk_begin_short_backtrace(F f) -> decltype(f()) {
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    asm volatile("" ::: "memory");
  } else {
    auto r = f();
    asm volatile("" ::: "memory");
    return r;
  }
}

}  // namespace orva::sys::backtrace

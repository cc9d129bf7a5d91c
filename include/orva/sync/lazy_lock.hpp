// A value computed on first access by a stored initialiser. The slot holds
// the initialiser until the once completes and the value afterwards; an
// initialiser that unwinds leaves neither, and the lock is poisoned for good.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include <orva/config.hpp>
#include <orva/sync/once.hpp>

namespace orva::sync::lazy_lock {

// Panics with the poisoned-LazyLock message; never returns.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void panic_poisoned();

template <typename T, typename F = T (*)()>
class LazyLock {
 public:
  constexpr explicit LazyLock(F f) : init_(std::move(f)) {}
  LazyLock(const LazyLock&) = delete;
  LazyLock& operator=(const LazyLock&) = delete;
  ~LazyLock() {
    u32 s = once_.raw().state.load(std::memory_order_relaxed) & sys::sync::once::futex::STATE_MASK;
    if (s == sys::sync::once::futex::COMPLETE)
      value_.~T();
    else if (s == sys::sync::once::futex::INCOMPLETE)
      init_.~F();
  }

  const T& force() {
    if (ORVA_LIKELY(once_.is_completed())) return value_;
    once_.call_once_force([this](OnceState& st) {
      if (st.was_poisoned()) panic_poisoned();
      // The initialiser is consumed before it runs: if it unwinds, the slot
      // is empty and the once poisoned, and the destructor touches neither.
      F f(std::move(init_));
      init_.~F();
      new (&value_) T(std::move(f)());
    });
    return value_;
  }

  const T& operator*() { return force(); }
  const T* operator->() { return &force(); }

  Once& once() { return once_; }

 private:
  Once once_;
  union {
    F init_;
    T value_;
  };
};

}  // namespace orva::sync::lazy_lock

namespace orva::sync {
using lazy_lock::LazyLock;
}

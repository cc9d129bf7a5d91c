// The futex mutex. Compiled code takes and releases it inline, so the word
// values below are a fixed contract with the out-of-line contended paths:
//   0  unlocked
//   1  locked, nobody waiting
//   2  locked, others may be sleeping on the word (unlock must wake one)
// A waiter that wakes takes the lock by swapping in 2, never 1: it cannot know
// whether it was the last sleeper, so the next unlock wakes again.
#pragma once

#include <atomic>

#include <orva/config.hpp>
#include <orva/sys/pal/unix/futex.hpp>

namespace orva::sys::sync::mutex::futex {

inline constexpr u32 UNLOCKED = 0;
inline constexpr u32 LOCKED = 1;
inline constexpr u32 CONTENDED = 2;

struct Mutex {
  std::atomic<u32> futex{UNLOCKED};

  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  ORVA_INLINE bool try_lock() {
    u32 expected = UNLOCKED;
    return futex.compare_exchange_strong(expected, LOCKED, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  ORVA_INLINE void lock() {
    if (ORVA_UNLIKELY(!try_lock())) lock_contended();
  }
  ORVA_INLINE void unlock() {
    if (ORVA_UNLIKELY(futex.exchange(UNLOCKED, std::memory_order_release) == CONTENDED)) wake();
  }

  // Out of line: spins briefly, then sleeps until the lock is taken.
  ORVA_EXPORT ORVA_NOINLINE void lock_contended();
  // Wakes one sleeper after an unlock that saw CONTENDED.
  ORVA_EXPORT ORVA_NOINLINE void wake();
};
static_assert(sizeof(Mutex) == 4 && alignof(Mutex) == 4);

}  // namespace orva::sys::sync::mutex::futex

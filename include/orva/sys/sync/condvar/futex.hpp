// The futex condition variable: one word counting notifications (wrapping).
// A waiter reads the counter before releasing its mutex and sleeps only while
// it is unchanged, so a notify between the unlock and the sleep is not lost.
// Spurious wake-ups are allowed; callers re-check their condition.
#pragma once

#include <atomic>

#include <orva/config.hpp>
#include <orva/sys/pal/unix/futex.hpp>
#include <orva/time/duration.hpp>
#include <orva/sys/sync/mutex/futex.hpp>

namespace orva::sys::sync::condvar::futex {

struct Condvar {
  std::atomic<u32> futex{0};

  constexpr Condvar() = default;
  Condvar(const Condvar&) = delete;
  Condvar& operator=(const Condvar&) = delete;

  ORVA_EXPORT void notify_one();
  ORVA_EXPORT void notify_all();
  // `mutex` is held on entry and again on return.
  ORVA_EXPORT void wait(mutex::futex::Mutex& mutex);
  // False if the time-out expired.
  ORVA_EXPORT bool wait_timeout(mutex::futex::Mutex& mutex, ::orva::time::Duration timeout);
};
static_assert(sizeof(Condvar) == 4 && alignof(Condvar) == 4);

}  // namespace orva::sys::sync::condvar::futex

// A condition variable for programs, waiting with a MutexGuard. Wake-ups may
// be spurious: wait in a loop over the condition (wait_while does). Waiting
// re-takes the mutex without looking at its poison flag; ask the mutex
// (is_poisoned) when that matters.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/sync/mutex.hpp>
#include <orva/sys/pal/unix/futex.hpp>
#include <orva/time.hpp>
#include <orva/sys/sync/condvar/futex.hpp>

namespace orva::sync::poison::condvar {

struct WaitTimeoutResult {
  bool timed_out_;
  bool timed_out() const { return timed_out_; }
};

class Condvar {
 public:
  constexpr Condvar() = default;
  Condvar(const Condvar&) = delete;
  Condvar& operator=(const Condvar&) = delete;

  void notify_one() { inner_.notify_one(); }
  void notify_all() { inner_.notify_all(); }

  template <typename T>
  void wait(mutex::MutexGuard<T>& guard) {
    inner_.wait(guard.lock_->inner_);
  }
  // Waits until `condition(value)` is false.
  template <typename T, typename P>
  void wait_while(mutex::MutexGuard<T>& guard, P&& condition) {
    while (condition(*guard)) wait(guard);
  }
  template <typename T>
  WaitTimeoutResult wait_timeout(mutex::MutexGuard<T>& guard, ::orva::time::Duration timeout) {
    return WaitTimeoutResult{!inner_.wait_timeout(guard.lock_->inner_, timeout)};
  }

  // Waits while `condition(value)` holds, at most `timeout` in all
  // (measured on the monotonic clock). Timed out if the condition still held.
  template <typename T, typename P>
  WaitTimeoutResult wait_timeout_while(mutex::MutexGuard<T>& guard, ::orva::time::Duration timeout,
                                       P&& condition) {
    auto start = ::orva::time::Instant::now();
    while (condition(*guard)) {
      auto elapsed = ::orva::time::Instant::now().duration_since(start);
      if (elapsed >= timeout) return WaitTimeoutResult{true};
      inner_.wait_timeout(guard.lock_->inner_, timeout - elapsed);
    }
    return WaitTimeoutResult{false};
  }

  sys::sync::condvar::futex::Condvar& raw() { return inner_; }

 private:
  sys::sync::condvar::futex::Condvar inner_;
};

}  // namespace orva::sync::poison::condvar

namespace orva::sync {
using poison::condvar::Condvar;
using poison::condvar::WaitTimeoutResult;
}  // namespace orva::sync

namespace orva::fmt {
// Condvar { .. }
template <>
struct Debug<sync::poison::condvar::Condvar> {
  ORVA_EXPORT static Result fmt(const sync::poison::condvar::Condvar& c, Formatter& f);
};
}  // namespace orva::fmt

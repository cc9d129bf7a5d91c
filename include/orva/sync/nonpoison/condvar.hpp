// A condition variable waiting with a non-poisoning MutexGuard. Wake-ups may
// be spurious: wait in a loop over the condition (wait_while does).
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/sync/nonpoison/mutex.hpp>
#include <orva/sys/sync/condvar/futex.hpp>
#include <orva/time.hpp>

namespace orva::sync::nonpoison::condvar {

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

  sys::sync::condvar::futex::Condvar& raw() { return inner_; }

 private:
  sys::sync::condvar::futex::Condvar inner_;
};
static_assert(sizeof(Condvar) == 4);

}  // namespace orva::sync::nonpoison::condvar

namespace orva::sync::nonpoison {
using condvar::Condvar;
}

namespace orva::fmt {
// Condvar { .. }
template <>
struct Debug<sync::nonpoison::condvar::Condvar> {
  ORVA_EXPORT static Result fmt(const sync::nonpoison::condvar::Condvar& c, Formatter& f);
};
}  // namespace orva::fmt

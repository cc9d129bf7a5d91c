// The process-wide backtrace lock: held while a panic or allocation-failure
// report and its backtrace are written, and by captures and symbol
// resolution, so that reports of concurrent panics never interleave.
#pragma once

#include <orva/config.hpp>

namespace orva::sys::backtrace {

// A thread that takes the lock while it already holds it (a report raised
// from inside a capture or a resolution: an allocation failure, a panic) gets
// a guard that holds nothing instead of waiting on itself forever; such a
// caller must not walk or resolve again, since the outer use is mid-way
// through the symbolizer's state.
class BacktraceLock {
 public:
  BacktraceLock(BacktraceLock&& o) noexcept : held_(o.held_), was_panicking_(o.was_panicking_) {
    o.held_ = false;
  }
  // The thread already held the lock when it asked for it.
  bool reentered() const { return !held_; }
  BacktraceLock(const BacktraceLock&) = delete;
  BacktraceLock& operator=(const BacktraceLock&) = delete;
  // Releases the lock; sets the (otherwise ignored) poison flag if this
  // thread started panicking while it held it.
  ~BacktraceLock();

 private:
  friend BacktraceLock lock();
  explicit BacktraceLock(bool was_panicking) : held_(true), was_panicking_(was_panicking) {}
  bool held_;
  bool was_panicking_;
};

BacktraceLock lock();

}  // namespace orva::sys::backtrace

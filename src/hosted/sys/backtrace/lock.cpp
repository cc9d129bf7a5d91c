#include "hosted/sys/backtrace/lock.hpp"

#include <atomic>

#include <orva/panicking.hpp>
#include <orva/sys/sync/mutex/futex.hpp>

namespace orva::sys::backtrace {

namespace {
sync::mutex::futex::Mutex LOCK;
// Kept as the lock's poison flag; no caller refuses a poisoned lock.
std::atomic<bool> POISONED{false};
}  // namespace

BacktraceLock lock() {
  LOCK.lock();
  return BacktraceLock(panicking::panicking());
}

BacktraceLock::~BacktraceLock() {
  if (!held_) return;
  if (!was_panicking_ && panicking::panicking()) POISONED.store(true, std::memory_order_relaxed);
  LOCK.unlock();
}

}  // namespace orva::sys::backtrace

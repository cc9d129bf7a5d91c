#include "hosted/sys/backtrace/lock.hpp"

#include <errno.h>

#include <atomic>

#include <orva/panicking.hpp>
#include <orva/sys/sync/mutex/futex.hpp>

namespace orva::sys::backtrace {

namespace {
sync::mutex::futex::Mutex LOCK;
// Kept as the lock's poison flag; no caller refuses a poisoned lock.
std::atomic<bool> POISONED{false};
// The holder, by the address of its errno slot; only the holder writes it,
// so a thread that reads its own address here is the holder.
std::atomic<const void*> OWNER{nullptr};
}  // namespace

BacktraceLock lock() {
  const void* me = &errno;
  if (OWNER.load(std::memory_order_relaxed) == me) {
    BacktraceLock nested(false);
    nested.held_ = false;
    return nested;
  }
  LOCK.lock();
  OWNER.store(me, std::memory_order_relaxed);
  return BacktraceLock(panicking::panicking());
}

BacktraceLock::~BacktraceLock() {
  if (!held_) return;
  if (!was_panicking_ && panicking::panicking()) POISONED.store(true, std::memory_order_relaxed);
  OWNER.store(nullptr, std::memory_order_relaxed);
  LOCK.unlock();
}

}  // namespace orva::sys::backtrace

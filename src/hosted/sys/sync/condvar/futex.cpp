/*
 * Condition variable kept as a counter: notifiers bump it, then wake; waiters sleep only while it
 * still holds the value they read.
 */
#include <orva/sys/sync/condvar/futex.hpp>

namespace orva::sys::sync::condvar::futex {

namespace {

bool wait_optional_timeout(std::atomic<u32>& counter, mutex::futex::Mutex& mutex,
                           const ::orva::time::Duration* timeout) {
  // Must precede the unlock: if a notify then moves 7 to 8 before the sleep, the futex wait sees
  // the mismatch and returns.
  u32 seen = counter.load(std::memory_order_relaxed);
  mutex.unlock();
  bool r = pal::unix::futex::futex_wait(&counter, seen, timeout);
  mutex.lock();
  return r;
}

}  // namespace

void Condvar::notify_one() {
  futex.fetch_add(1, std::memory_order_relaxed);
  pal::unix::futex::futex_wake(&futex);
}

void Condvar::notify_all() {
  futex.fetch_add(1, std::memory_order_relaxed);
  pal::unix::futex::futex_wake_all(&futex);
}

// Can return without a notify, so callers recheck their condition.
void Condvar::wait(mutex::futex::Mutex& mutex) { wait_optional_timeout(futex, mutex, nullptr); }

bool Condvar::wait_timeout(mutex::futex::Mutex& mutex, ::orva::time::Duration timeout) {
  return wait_optional_timeout(futex, mutex, &timeout);
}

}  // namespace orva::sys::sync::condvar::futex

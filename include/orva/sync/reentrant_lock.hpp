// A lock the holding thread may take again. The owner is the 64-bit thread
// identity, read by other threads without the mutex: it can equal the
// reader's own identity only if the reader stored it, so relaxed loads are
// enough. `nesting` is touched only by the holder.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include <orva/config.hpp>
#include <orva/panicking.hpp>
#include <orva/support/option.hpp>
#include <orva/sys/sync/mutex/futex.hpp>
#include <orva/thread/id.hpp>

namespace orva::sync::reentrant_lock {

template <typename T>
class ReentrantLockGuard;

template <typename T>
struct ReentrantLock {
  std::atomic<u64> owner{0};
  sys::sync::mutex::futex::Mutex mutex;
  u32 nesting = 0;
  T data;

  constexpr ReentrantLock() requires std::is_default_constructible_v<T> : data() {}
  template <typename... A>
  constexpr explicit ReentrantLock(std::in_place_t, A&&... a) : data(std::forward<A>(a)...) {}
  ReentrantLock(const ReentrantLock&) = delete;
  ReentrantLock& operator=(const ReentrantLock&) = delete;

  ReentrantLockGuard<T> lock() {
    u64 me = thread::current::id::get_or_init();
    if (owner.load(std::memory_order_relaxed) == me) {
      if (ORVA_UNLIKELY(nesting == UINT32_MAX))
        panicking::panic("lock count overflow in reentrant mutex", ORVA_LOCATION());
      ++nesting;
    } else {
      mutex.lock();
      owner.store(me, std::memory_order_relaxed);
      nesting = 1;
    }
    return ReentrantLockGuard<T>(this);
  }

  // None if another thread holds the lock or the nesting count is full.
  Option<ReentrantLockGuard<T>> try_lock() {
    u64 me = thread::current::id::get_or_init();
    if (owner.load(std::memory_order_relaxed) == me) {
      if (nesting == UINT32_MAX) return None;
      ++nesting;
    } else {
      if (!mutex.try_lock()) return None;
      owner.store(me, std::memory_order_relaxed);
      nesting = 1;
    }
    return ReentrantLockGuard<T>(this);
  }

  // Exclusive access needs no locking.
  T& get_mut() { return data; }

  // Releases one level; the last one clears the owner before unlocking so
  // that no other thread can see itself as owner.
  void unlock_one() {
    if (--nesting == 0) {
      owner.store(0, std::memory_order_relaxed);
      mutex.unlock();
    }
  }
};

// Shared access only: the same thread may hold several guards at once.
template <typename T>
class ReentrantLockGuard {
 public:
  explicit ReentrantLockGuard(ReentrantLock<T>* l) : lock_(l) {}
  ReentrantLockGuard(ReentrantLockGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
  ReentrantLockGuard(const ReentrantLockGuard&) = delete;
  ReentrantLockGuard& operator=(const ReentrantLockGuard&) = delete;
  ReentrantLockGuard& operator=(ReentrantLockGuard&&) = delete;
  ~ReentrantLockGuard() {
    if (lock_ != nullptr) lock_->unlock_one();
  }

  const T& operator*() const { return lock_->data; }
  const T* operator->() const { return &lock_->data; }

 private:
  ReentrantLock<T>* lock_;
};

}  // namespace orva::sync::reentrant_lock

namespace orva::sync {
using reentrant_lock::ReentrantLock;
using reentrant_lock::ReentrantLockGuard;
}  // namespace orva::sync

// A reader-writer lock around a value, for programs: the futex lock, the
// poison flag, then the value. Writers are preferred: once a writer waits,
// new readers queue behind it. A writer that panics while holding the lock
// poisons it; readers and writers alike then get poisoned verdicts.
#pragma once

#include <atomic>
#include <utility>

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/sync/poison.hpp>
#include <orva/sys/sync/rwlock/futex.hpp>

namespace orva::sync::poison::rwlock {

template <typename T>
class RwLockReadGuard;
template <typename T>
class RwLockWriteGuard;

template <typename T>
class RwLock {
 public:
  constexpr RwLock() requires std::is_default_constructible_v<T> : data_() {}
  constexpr explicit RwLock(T v) : data_(std::move(v)) {}
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  LockResult<RwLockReadGuard<T>> read() {
    inner_.read();
    return LockResult<RwLockReadGuard<T>>(RwLockReadGuard<T>(this), poison_.get());
  }
  TryLockResult<RwLockReadGuard<T>> try_read() {
    if (!inner_.try_read()) return TryLockResult<RwLockReadGuard<T>>::would_block();
    return TryLockResult<RwLockReadGuard<T>>(RwLockReadGuard<T>(this), poison_.get());
  }
  LockResult<RwLockWriteGuard<T>> write() {
    inner_.write();
    RwLockWriteGuard<T> g(this);
    return LockResult<RwLockWriteGuard<T>>(std::move(g), poison_.get());
  }
  TryLockResult<RwLockWriteGuard<T>> try_write() {
    if (!inner_.try_write()) return TryLockResult<RwLockWriteGuard<T>>::would_block();
    RwLockWriteGuard<T> g(this);
    return TryLockResult<RwLockWriteGuard<T>>(std::move(g), poison_.get());
  }
  T& get_mut() { return data_; }
  bool is_poisoned() const { return poison_.get(); }
  void clear_poison() { poison_.clear(); }

  sys::sync::rwlock::futex::RwLock& raw() { return inner_; }

 private:
  friend class RwLockReadGuard<T>;
  friend class RwLockWriteGuard<T>;
  sys::sync::rwlock::futex::RwLock inner_;
  // Set when a writer's guard is released by unwinding; readers never
  // poison, since they cannot have left the value half-updated.
  Flag poison_;
  T data_;
};

template <typename T>
class RwLockReadGuard {
 public:
  RwLockReadGuard(RwLockReadGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
  RwLockReadGuard(const RwLockReadGuard&) = delete;
  RwLockReadGuard& operator=(const RwLockReadGuard&) = delete;
  RwLockReadGuard& operator=(RwLockReadGuard&&) = delete;
  ~RwLockReadGuard() {
    if (lock_ != nullptr) lock_->inner_.read_unlock();
  }
  const T& operator*() const { return lock_->data_; }
  const T* operator->() const { return &lock_->data_; }

 private:
  friend class RwLock<T>;
  explicit RwLockReadGuard(RwLock<T>* l) : lock_(l) {}
  RwLock<T>* lock_;
};

template <typename T>
class RwLockWriteGuard {
 public:
  RwLockWriteGuard(RwLockWriteGuard&& o) noexcept
      : lock_(std::exchange(o.lock_, nullptr)), panicking_(o.panicking_) {}
  RwLockWriteGuard(const RwLockWriteGuard&) = delete;
  RwLockWriteGuard& operator=(const RwLockWriteGuard&) = delete;
  RwLockWriteGuard& operator=(RwLockWriteGuard&&) = delete;
  ~RwLockWriteGuard() {
    if (lock_ != nullptr) {
      lock_->poison_.done(panicking_);
      lock_->inner_.write_unlock();
    }
  }
  T& operator*() const { return lock_->data_; }
  T* operator->() const { return &lock_->data_; }

 private:
  friend class RwLock<T>;
  explicit RwLockWriteGuard(RwLock<T>* l) : lock_(l), panicking_(Flag::guard()) {}
  RwLock<T>* lock_;
  // Whether this thread was already panicking when it locked.
  bool panicking_;
};

}  // namespace orva::sync::poison::rwlock

namespace orva::sync {
using poison::rwlock::RwLock;
using poison::rwlock::RwLockReadGuard;
using poison::rwlock::RwLockWriteGuard;
}  // namespace orva::sync

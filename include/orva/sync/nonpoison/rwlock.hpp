// A reader-writer lock around a value without poisoning. Writers are
// preferred: once a writer waits, new readers queue behind it.
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/support/result.hpp>
#include <orva/sync/nonpoison.hpp>
#include <orva/sys/sync/rwlock/futex.hpp>

namespace orva::sync::nonpoison::rwlock {

// Guards a value with a futex reader-writer lock, in shared or exclusive mode. Each mode has its
// own guard type, built after the futex lock is taken and pointing back at the lock, and the
// guard's destructor calls the matching unlock. The lock must therefore outlive its guards.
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

  RwLockReadGuard<T> read() {
    inner_.read();
    return RwLockReadGuard<T>(this);
  }
  ::orva::Result<RwLockReadGuard<T>, WouldBlock> try_read() {
    if (!inner_.try_read()) return Err{WouldBlock{}};
    return RwLockReadGuard<T>(this);
  }
  RwLockWriteGuard<T> write() {
    inner_.write();
    return RwLockWriteGuard<T>(this);
  }
  ::orva::Result<RwLockWriteGuard<T>, WouldBlock> try_write() {
    if (!inner_.try_write()) return Err{WouldBlock{}};
    return RwLockWriteGuard<T>(this);
  }
  T& get_mut() { return data_; }

  // A hold taken through here has no guard, so the caller must pair it with the matching unlock.
  sys::sync::rwlock::futex::RwLock& raw() { return inner_; }

 private:
  friend class RwLockReadGuard<T>;
  friend class RwLockWriteGuard<T>;
  sys::sync::rwlock::futex::RwLock inner_;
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
    // Gives back one reader's hold: with two read guards alive, read_unlock runs twice, once per
    // guard.
    if (lock_ != nullptr) lock_->inner_.read_unlock();
  }
  // Const access, because other readers may be looking at the value at the same time.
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
  // Empties the source: moving guard a into b leaves a.lock_ null, so write_unlock runs once, from
  // b.
  RwLockWriteGuard(RwLockWriteGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
  RwLockWriteGuard(const RwLockWriteGuard&) = delete;
  RwLockWriteGuard& operator=(const RwLockWriteGuard&) = delete;
  RwLockWriteGuard& operator=(RwLockWriteGuard&&) = delete;
  ~RwLockWriteGuard() {
    if (lock_ != nullptr) lock_->inner_.write_unlock();
  }
  // Mutable even through a const guard: constness of the guard does not carry over to the value.
  T& operator*() const { return lock_->data_; }
  T* operator->() const { return &lock_->data_; }

 private:
  friend class RwLock<T>;
  explicit RwLockWriteGuard(RwLock<T>* l) : lock_(l) {}
  RwLock<T>* lock_;
};

}  // namespace orva::sync::nonpoison::rwlock

namespace orva::sync::nonpoison {
using rwlock::RwLock;
using rwlock::RwLockReadGuard;
using rwlock::RwLockWriteGuard;
}  // namespace orva::sync::nonpoison

// A mutex around a value without poisoning: the futex mutex, then the value.
//
//   orva::sync::nonpoison::Mutex<int> m(0);
//   *m.lock() += 1;
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/support/result.hpp>
#include <orva/sync/nonpoison.hpp>
#include <orva/sys/sync/mutex/futex.hpp>

namespace orva::sync::nonpoison::condvar {
// Couples a value to a futex mutex so that the value is normally reached through a guard. Locking
// takes the futex first, then builds a guard pointing back at the mutex; the guard's destructor
// unlocks. The condition variable is a friend because it passes the futex mutex behind a guard to
// its own wait.
class Condvar;
}

namespace orva::sync::nonpoison::mutex {

template <typename T>
class MutexGuard;

template <typename T>
class Mutex {
 public:
  constexpr Mutex() requires std::is_default_constructible_v<T> : data_() {}
  constexpr explicit Mutex(T v) : data_(std::move(v)) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  MutexGuard<T> lock() {
    inner_.lock();
    return MutexGuard<T>(this);
  }
  ::orva::Result<MutexGuard<T>, WouldBlock> try_lock() {
    // On failure no guard is built, so nothing is unlocked later.
    if (!inner_.try_lock()) return Err{WouldBlock{}};
    return MutexGuard<T>(this);
  }
  // Takes no lock: the caller must know that no other thread can reach the mutex.
  T& get_mut() { return data_; }

  sys::sync::mutex::futex::Mutex& raw() { return inner_; }

 private:
  friend class MutexGuard<T>;
  friend class ::orva::sync::nonpoison::condvar::Condvar;
  sys::sync::mutex::futex::Mutex inner_;
  T data_;
};

template <typename T>
class MutexGuard {
 public:
  // Nulls the source, so one lock is released once, by the guard moved into; a moved-from guard
  // must not be dereferenced.
  MutexGuard(MutexGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  MutexGuard& operator=(MutexGuard&&) = delete;
  ~MutexGuard() {
    if (lock_ != nullptr) lock_->inner_.unlock();
  }

  T& operator*() const { return lock_->data_; }
  T* operator->() const { return &lock_->data_; }

 private:
  friend class Mutex<T>;
  friend class ::orva::sync::nonpoison::condvar::Condvar;
  explicit MutexGuard(Mutex<T>* m) : lock_(m) {}
  Mutex<T>* lock_;
};

}  // namespace orva::sync::nonpoison::mutex

namespace orva::sync::nonpoison {
using mutex::Mutex;
using mutex::MutexGuard;
}  // namespace orva::sync::nonpoison

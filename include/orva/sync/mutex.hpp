// A mutex around a value, for programs: the futex mutex, the poison flag,
// then the value. The guard releases on destruction, also while unwinding.
#pragma once

#include <atomic>
#include <utility>

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/sys/sync/mutex/futex.hpp>

namespace orva::sync::poison::condvar {
class Condvar;
}

namespace orva::sync::poison::mutex {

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
  Option<MutexGuard<T>> try_lock() {
    if (!inner_.try_lock()) return None;
    return MutexGuard<T>(this);
  }
  // Exclusive access needs no locking.
  T& get_mut() { return data_; }
  bool is_poisoned() const { return failed_.load(std::memory_order_relaxed); }

  sys::sync::mutex::futex::Mutex& raw() { return inner_; }

 private:
  friend class MutexGuard<T>;
  friend class ::orva::sync::poison::condvar::Condvar;
  sys::sync::mutex::futex::Mutex inner_;
  // Set by the poisoning protocol when a holder unwinds; read relaxed, the
  // mutex itself orders the data.
  std::atomic<bool> failed_{false};
  T data_;
};

template <typename T>
class MutexGuard {
 public:
  MutexGuard(MutexGuard&& o) noexcept
      : lock_(std::exchange(o.lock_, nullptr)), panicking_(o.panicking_) {}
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
  friend class ::orva::sync::poison::condvar::Condvar;
  explicit MutexGuard(Mutex<T>* m) : lock_(m), panicking_(false) {}
  Mutex<T>* lock_;
  // Whether this thread was already panicking when it locked.
  bool panicking_;
};

}  // namespace orva::sync::poison::mutex

namespace orva::sync {
using poison::mutex::Mutex;
using poison::mutex::MutexGuard;
}  // namespace orva::sync

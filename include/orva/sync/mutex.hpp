// A mutex around a value, for programs: the futex mutex, the poison flag,
// then the value. The guard releases on destruction, also while unwinding,
// and a guard released by a panic poisons the mutex: later lockers get the
// guard with a poisoned verdict (see <orva/sync/poison.hpp>).
//
//   orva::sync::Mutex<long> counter(0);
//   ++*counter.lock().unwrap();
#pragma once

#include <atomic>
#include <utility>

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/sync/poison.hpp>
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

  // Blocks until the lock is held; the verdict is poisoned when an earlier
  // holder panicked.
  LockResult<MutexGuard<T>> lock() {
    inner_.lock();
    MutexGuard<T> g(this);
    return LockResult<MutexGuard<T>>(std::move(g), poison_.get());
  }
  TryLockResult<MutexGuard<T>> try_lock() {
    if (!inner_.try_lock()) return TryLockResult<MutexGuard<T>>::would_block();
    MutexGuard<T> g(this);
    return TryLockResult<MutexGuard<T>>(std::move(g), poison_.get());
  }
  // Exclusive access needs no locking.
  T& get_mut() { return data_; }
  bool is_poisoned() const { return poison_.get(); }
  void clear_poison() { poison_.clear(); }

  sys::sync::mutex::futex::Mutex& raw() { return inner_; }

 private:
  friend class MutexGuard<T>;
  friend class ::orva::sync::poison::condvar::Condvar;
  sys::sync::mutex::futex::Mutex inner_;
  Flag poison_;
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
    if (lock_ != nullptr) {
      lock_->poison_.done(panicking_);
      lock_->inner_.unlock();
    }
  }

  T& operator*() const { return lock_->data_; }
  T* operator->() const { return &lock_->data_; }

 private:
  friend class Mutex<T>;
  friend class ::orva::sync::poison::condvar::Condvar;
  explicit MutexGuard(Mutex<T>* m) : lock_(m), panicking_(Flag::guard()) {}
  Mutex<T>* lock_;
  // Whether this thread was already panicking when it locked.
  bool panicking_;
};

}  // namespace orva::sync::poison::mutex

namespace orva::sync {
using poison::LockResult;
using poison::PoisonError;
using poison::TryLockResult;
using poison::mutex::Mutex;
using poison::mutex::MutexGuard;
}  // namespace orva::sync

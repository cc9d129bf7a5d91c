// Poisoning: a lock remembers that a thread panicked while holding it, and
// every later locker is told so. The lock is still taken; the verdict only
// says that the protected value may be half-updated, and the caller decides.
//
//   auto r = m.lock();
//   if (r.is_err()) { /* a holder panicked: repair, or give up */ }
//   auto g = std::move(r).into_inner();  // the guard, whatever the verdict
//
//   auto g = m.lock().unwrap();  // panics on a poisoned lock
#pragma once

#include <atomic>
#include <source_location>
#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/panicking/panic_count.hpp>
#include <orva/support/option.hpp>

namespace orva::sync::poison {

// The flag a poisoning lock carries beside its word. It goes from false to
// true when a guard is released by unwinding; relaxed accesses suffice
// because the lock itself orders the protected data.
class Flag {
 public:
  constexpr Flag() = default;
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  // Right after locking: whether this thread was already panicking, which
  // the guard keeps until it releases.
  ORVA_INLINE static bool guard() { return panicking::panicking(); }
  // Right before unlocking: a holder that started panicking inside the
  // critical section poisons; one that locked while already panicking
  // (unwinding through a destructor that locks) does not.
  ORVA_INLINE void done(bool was_panicking) {
    if (!was_panicking && ORVA_UNLIKELY(panicking::panicking()))
      failed_.store(true, std::memory_order_relaxed);
  }
  bool get() const { return failed_.load(std::memory_order_relaxed); }
  // For programs that repaired the value; the library never clears a flag.
  void clear() { failed_.store(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> failed_{false};
};
static_assert(sizeof(Flag) == 1);

// The error of a poisoned lock; it carries the guard, so the lock is held.
template <typename G>
class PoisonError {
 public:
  explicit PoisonError(G&& guard) : guard_(std::move(guard)) {}
  G into_inner() && { return std::move(guard_); }
  G& get_mut() { return guard_; }
  const G& get_ref() const { return guard_; }

 private:
  G guard_;
};

// The verdict of a lock operation together with the guard.
template <typename G>
class [[nodiscard]] LockResult {
 public:
  LockResult(G&& guard, bool poisoned) : guard_(std::move(guard)), poisoned_(poisoned) {}

  bool is_ok() const { return !poisoned_; }
  bool is_err() const { return poisoned_; }
  bool is_poisoned() const { return poisoned_; }

  // The guard whatever the verdict: a poisoned lock is held all the same.
  G into_inner() && { return std::move(guard_); }
  // The guard; a poisoned verdict panics "called `Result::unwrap()` on an
  // `Err` value: PoisonError { .. }" at the caller's position.
  G unwrap(std::source_location at = std::source_location::current()) && {
    if (ORVA_UNLIKELY(poisoned_)) unwrap_poisoned(at);
    return std::move(guard_);
  }
  // The error form of a poisoned verdict; none when the lock was clean.
  Option<PoisonError<G>> err() && {
    if (!poisoned_) return None;
    return PoisonError<G>(std::move(guard_));
  }

 private:
  ORVA_NORETURN ORVA_COLD ORVA_NOINLINE static void unwrap_poisoned(const std::source_location& at);

  G guard_;
  bool poisoned_;
};

// Why a try-lock did not give a clean guard.
enum class TryLockErrorKind : u8 { Poisoned = 0, WouldBlock = 1 };

// The outcome of a try-lock: a clean guard, a guard with a poisoned verdict,
// or nothing because another thread holds the lock.
template <typename G>
class [[nodiscard]] TryLockResult {
 public:
  TryLockResult(G&& guard, bool poisoned) : guard_(std::move(guard)), poisoned_(poisoned) {}
  static TryLockResult would_block() { return TryLockResult(); }

  bool is_ok() const { return guard_.is_some() && !poisoned_; }
  bool is_err() const { return !is_ok(); }
  bool is_poisoned() const { return guard_.is_some() && poisoned_; }
  bool is_would_block() const { return guard_.is_none(); }
  // Meaningful only for an error.
  TryLockErrorKind error_kind() const {
    return guard_.is_none() ? TryLockErrorKind::WouldBlock : TryLockErrorKind::Poisoned;
  }

  // The guard if the lock was taken, poisoned or not.
  Option<G> into_inner() && { return std::move(guard_); }
  // The guard; either error panics with its Debug form at the caller's
  // position.
  G unwrap(std::source_location at = std::source_location::current()) && {
    if (ORVA_UNLIKELY(is_err())) unwrap_failed(error_kind(), at);
    return guard_.take();
  }

 private:
  TryLockResult() : poisoned_(false) {}
  ORVA_NORETURN ORVA_COLD ORVA_NOINLINE static void unwrap_failed(TryLockErrorKind k,
                                                                  const std::source_location& at);

  Option<G> guard_;
  bool poisoned_;
};

// The two texts of the error values; compiled into programs, like the
// types themselves.
inline constexpr Str POISONED_DISPLAY = "poisoned lock: another thread panicked while holding it";
inline constexpr Str WOULD_BLOCK_DISPLAY = "try_lock failed because the operation would block";

// Stand-ins with the error values' Debug forms, for the unwrap panics.
struct PoisonErrorShape {};
struct TryLockErrorShape {
  TryLockErrorKind kind;
};

namespace detail {
inline panic::Location location_of(const std::source_location& s) {
  return panic::Location{Str::from_cstr(s.file_name()), s.line(), s.column()};
}
}  // namespace detail

}  // namespace orva::sync::poison

namespace orva::fmt {

template <>
struct Debug<sync::poison::PoisonErrorShape> {
  static Result fmt(const sync::poison::PoisonErrorShape&, Formatter& f) {
    return f.debug_struct("PoisonError").finish_non_exhaustive();
  }
};
template <>
struct Debug<sync::poison::TryLockErrorShape> {
  static Result fmt(const sync::poison::TryLockErrorShape& e, Formatter& f) {
    if (e.kind == sync::poison::TryLockErrorKind::WouldBlock) return f.write_str("WouldBlock");
    return f.write_str("Poisoned(..)");
  }
};
// PoisonError { .. }: the guard's value is not shown.
template <typename G>
struct Debug<sync::poison::PoisonError<G>> {
  static Result fmt(const sync::poison::PoisonError<G>&, Formatter& f) {
    return Debug<sync::poison::PoisonErrorShape>::fmt({}, f);
  }
};
template <typename G>
struct Display<sync::poison::PoisonError<G>> {
  static Result fmt(const sync::poison::PoisonError<G>&, Formatter& f) {
    return f.write_str(sync::poison::POISONED_DISPLAY);
  }
};
template <>
struct Display<sync::poison::TryLockErrorKind> {
  static Result fmt(const sync::poison::TryLockErrorKind& k, Formatter& f) {
    return f.write_str(k == sync::poison::TryLockErrorKind::WouldBlock
                           ? sync::poison::WOULD_BLOCK_DISPLAY
                           : sync::poison::POISONED_DISPLAY);
  }
};
template <>
struct Debug<sync::poison::TryLockErrorKind> {
  static Result fmt(const sync::poison::TryLockErrorKind& k, Formatter& f) {
    return Debug<sync::poison::TryLockErrorShape>::fmt({k}, f);
  }
};

}  // namespace orva::fmt

namespace orva::sync::poison {

template <typename G>
void LockResult<G>::unwrap_poisoned(const std::source_location& at) {
  const PoisonErrorShape shape;
  result::unwrap_failed(result::UNWRAP_FAILED_MESSAGE, fmt::DynDebug::of(shape),
                        detail::location_of(at));
}

template <typename G>
void TryLockResult<G>::unwrap_failed(TryLockErrorKind k, const std::source_location& at) {
  const TryLockErrorShape shape{k};
  result::unwrap_failed(result::UNWRAP_FAILED_MESSAGE, fmt::DynDebug::of(shape),
                        detail::location_of(at));
}

}  // namespace orva::sync::poison

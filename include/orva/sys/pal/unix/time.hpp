// The kernel's time value as the clocks and file timestamps give it.
#pragma once

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/support/option.hpp>
#include <orva/time/duration.hpp>

namespace orva::sys::pal::unix::time {

using orva::time::Duration;
using orva::time::NANOS_PER_SEC;

// A normalised seconds-and-nanoseconds pair; tv_nsec < 10^9 always.
struct Timespec {
  i64 tv_sec;
  u32 tv_nsec;

  static constexpr Timespec new_unchecked(i64 s, u32 ns) { return Timespec{s, ns}; }
  // A kernel timestamp (a clock read, a file's times): nanoseconds outside
  // [0, 10^9) are the static error "invalid timestamp" (InvalidData).
  ORVA_EXPORT static orva::io::Result<Timespec> new_(i64 s, i64 ns);
  static constexpr Timespec zero() { return Timespec{0, 0}; }
  // The result of a clock read; panics if the clock fails or is out of range.
  ORVA_EXPORT static Timespec now(int clock);

  // Signed seconds plus or minus unsigned seconds, in 128 bits so that no
  // intermediate can wrap.
  constexpr Option<Timespec> checked_add_duration(Duration d) const {
    i128 s = i128(tv_sec) + i128(d.secs);
    u32 ns = tv_nsec + d.nanos;
    if (ns >= NANOS_PER_SEC) {
      ns -= NANOS_PER_SEC;
      s += 1;
    }
    if (s > i128(INT64_MAX)) return None;
    return Timespec{static_cast<i64>(s), ns};
  }
  constexpr Option<Timespec> checked_sub_duration(Duration d) const {
    i128 s = i128(tv_sec) - i128(d.secs);
    i64 ns = i64(tv_nsec) - i64(d.nanos);
    if (ns < 0) {
      ns += NANOS_PER_SEC;
      s -= 1;
    }
    if (s < i128(INT64_MIN)) return None;
    return Timespec{static_cast<i64>(s), static_cast<u32>(ns)};
  }

  // |self - other| with its sign: positive when self >= other.
  struct SignedDuration {
    bool negative;
    Duration d;
  };
  constexpr SignedDuration sub_timespec(const Timespec& other) const {
    if (*this >= other) return SignedDuration{false, diff(*this, other)};
    return SignedDuration{true, diff(other, *this)};
  }

  friend constexpr bool operator==(const Timespec& a, const Timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }
  friend constexpr bool operator<(const Timespec& a, const Timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
  }
  friend constexpr bool operator>(const Timespec& a, const Timespec& b) { return b < a; }
  friend constexpr bool operator<=(const Timespec& a, const Timespec& b) { return !(b < a); }
  friend constexpr bool operator>=(const Timespec& a, const Timespec& b) { return !(a < b); }

 private:
  // hi >= lo. The seconds difference is a wrapping unsigned subtraction,
  // exact because it is known to be non-negative.
  static constexpr Duration diff(const Timespec& hi, const Timespec& lo) {
    if (hi.tv_nsec >= lo.tv_nsec)
      return Duration(static_cast<u64>(hi.tv_sec) - static_cast<u64>(lo.tv_sec),
                      hi.tv_nsec - lo.tv_nsec);
    return Duration(static_cast<u64>(hi.tv_sec) - 1 - static_cast<u64>(lo.tv_sec),
                    hi.tv_nsec + NANOS_PER_SEC - lo.tv_nsec);
  }
};
static_assert(sizeof(Timespec) == 16 && alignof(Timespec) == 8);
static_assert(offsetof(Timespec, tv_sec) == 0 && offsetof(Timespec, tv_nsec) == 8);

}  // namespace orva::sys::pal::unix::time

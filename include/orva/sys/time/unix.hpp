// The monotonic and wall clocks over the kernel's time value.
#pragma once

#include <orva/config.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>
#include <orva/sys/pal/unix/time.hpp>
#include <orva/time/duration.hpp>

namespace orva::sys::time::unix {

using orva::time::Duration;
using pal::unix::time::Timespec;

// Monotonic clock reading.
struct Instant {
  Timespec t;

  ORVA_EXPORT static Instant now();

  // sub_timespec hands back a distance and a negative flag. When `earlier` is in fact later than
  // this reading, the flag is set and the distance is discarded, so the caller sees None and not a
  // wrong positive span.
  constexpr Option<Duration> checked_duration_since(Instant earlier) const {
    auto r = t.sub_timespec(earlier.t);
    if (r.negative) return None;
    return r.d;
  }
  // Clamps instead of failing: with this reading at 3 s and `earlier` at 5 s, the checked form
  // yields None and the result is a default Duration. Callers that must notice reversed arguments
  // need checked_duration_since.
  constexpr Duration duration_since(Instant earlier) const {
    return checked_duration_since(earlier).value_or(Duration());
  }
  constexpr Duration saturating_duration_since(Instant earlier) const {
    return duration_since(earlier);
  }
  // Takes a fresh reading on every call, so two calls on the same Instant can differ.
  Duration elapsed() const { return now().duration_since(*this); }
  constexpr Option<Instant> checked_add(Duration d) const {
    auto r = t.checked_add_duration(d);
    if (!r) return None;
    return Instant{*r};
  }
  constexpr Option<Instant> checked_sub(Duration d) const {
    auto r = t.checked_sub_duration(d);
    if (!r) return None;
    return Instant{*r};
  }
  // Panics when checked_add finds no representable result; use checked_add where the duration
  // comes from outside the program's control.
  constexpr Instant operator+(Duration d) const {
    auto r = checked_add(d);
    if (!r) panicking::panic("overflow when adding duration to instant", ORVA_LOCATION());
    return *r;
  }
  constexpr Instant operator-(Duration d) const {
    auto r = checked_sub(d);
    if (!r) panicking::panic("overflow when subtracting duration from instant", ORVA_LOCATION());
    return *r;
  }
  // Unlike subtracting a Duration, this does not panic on reversed operands; it clamps as
  // duration_since does.
  constexpr Duration operator-(Instant earlier) const { return duration_since(earlier); }
  // The sum is computed before the assignment, so an overflow panic leaves this Instant unchanged.
  constexpr Instant& operator+=(Duration d) { return *this = *this + d; }
  constexpr Instant& operator-=(Duration d) { return *this = *this - d; }

  friend constexpr bool operator==(const Instant& a, const Instant& b) { return a.t == b.t; }
  friend constexpr bool operator<(const Instant& a, const Instant& b) { return a.t < b.t; }
  friend constexpr bool operator>(const Instant& a, const Instant& b) { return b.t < a.t; }
  friend constexpr bool operator<=(const Instant& a, const Instant& b) { return a.t <= b.t; }
  friend constexpr bool operator>=(const Instant& a, const Instant& b) { return a.t >= b.t; }
};
static_assert(sizeof(Instant) == 16);

struct SystemTimeError {
  // The distance taken from the negative subtraction, that is, how far the other time lies ahead:
  // 10 s measured against 12 s carries 2 s.
  Duration d;
  constexpr Duration duration() const { return d; }
  static constexpr Str DISPLAY = "second time provided was later than self";
};

// Wall-clock reading.
struct SystemTime {
  Timespec t;

  ORVA_EXPORT static SystemTime now();
  static constexpr SystemTime UNIX_EPOCH() { return SystemTime{Timespec{0, 0}}; }
  // The last nanosecond of the last representable second.
  static constexpr SystemTime MAX() { return SystemTime{Timespec{INT64_MAX, 999'999'999}}; }
  // Nanoseconds count forward from the second, so the earliest time has 0 here, not 999'999'999.
  static constexpr SystemTime MIN() { return SystemTime{Timespec{INT64_MIN, 0}}; }

  // Wall clocks can be set back, so a later `earlier` is an ordinary outcome, returned as an error
  // that keeps the distance.
  constexpr Result<Duration, SystemTimeError> duration_since(SystemTime earlier) const {
    auto r = t.sub_timespec(earlier.t);
    if (r.negative) return Err{SystemTimeError{r.d}};
    return r.d;
  }
  constexpr Duration saturating_duration_since(SystemTime earlier) const {
    auto r = t.sub_timespec(earlier.t);
    return r.negative ? Duration() : r.d;
  }
  // Gives an error when the clock now reads before this time, for instance after it was set back.
  Result<Duration, SystemTimeError> elapsed() const { return now().duration_since(*this); }
  constexpr Option<SystemTime> checked_add(Duration d) const {
    auto r = t.checked_add_duration(d);
    if (!r) return None;
    return SystemTime{*r};
  }
  constexpr Option<SystemTime> checked_sub(Duration d) const {
    auto r = t.checked_sub_duration(d);
    if (!r) return None;
    return SystemTime{*r};
  }
  // Adding can only run off the upper end, hence MAX as the fallback: MAX() plus 1 ns stays MAX().
  constexpr SystemTime saturating_add(Duration d) const { return checked_add(d).value_or(MAX()); }
  // The mirror case, which can only pass the lower end and so falls back to MIN().
  constexpr SystemTime saturating_sub(Duration d) const { return checked_sub(d).value_or(MIN()); }
  constexpr SystemTime operator+(Duration d) const {
    auto r = checked_add(d);
    if (!r) panicking::panic("overflow when adding duration to `SystemTime`", ORVA_LOCATION());
    return *r;
  }
  constexpr SystemTime operator-(Duration d) const {
    auto r = checked_sub(d);
    if (!r)
      panicking::panic("overflow when subtracting duration from `SystemTime`", ORVA_LOCATION());
    return *r;
  }
  // As with operator+, a panic comes before the assignment and leaves the old value in place.
  constexpr SystemTime& operator+=(Duration d) { return *this = *this + d; }
  constexpr SystemTime& operator-=(Duration d) { return *this = *this - d; }

  friend constexpr bool operator==(const SystemTime& a, const SystemTime& b) { return a.t == b.t; }
  friend constexpr bool operator<(const SystemTime& a, const SystemTime& b) { return a.t < b.t; }
  friend constexpr bool operator>(const SystemTime& a, const SystemTime& b) { return b.t < a.t; }
  friend constexpr bool operator<=(const SystemTime& a, const SystemTime& b) { return a.t <= b.t; }
  friend constexpr bool operator>=(const SystemTime& a, const SystemTime& b) { return a.t >= b.t; }
};
static_assert(sizeof(SystemTime) == 16);

}  // namespace orva::sys::time::unix

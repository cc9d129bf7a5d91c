// Durations: whole seconds and the nanoseconds below one second, with inline
// arithmetic that panics on overflow.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva::time {

inline constexpr u32 NANOS_PER_SEC = 1'000'000'000;
inline constexpr u32 NANOS_PER_MILLI = 1'000'000;
inline constexpr u32 NANOS_PER_MICRO = 1'000;
inline constexpr u64 MILLIS_PER_SEC = 1'000;
inline constexpr u64 MICROS_PER_SEC = 1'000'000;

// Negative is reported for values below zero. NaN, infinity and values of 2^64 seconds or more
// share the other kind.
struct TryFromFloatSecsError {
  enum class Kind : u8 { Negative = 0, OverflowOrNan = 1 };
  Kind kind;

  constexpr Str description() const {
    return kind == Kind::Negative
               ? Str("cannot convert float seconds to Duration: value is negative")
               : Str("cannot convert float seconds to Duration: value is either too big or NaN");
  }
  friend constexpr bool operator==(TryFromFloatSecsError a, TryFromFloatSecsError b) {
    return a.kind == b.kind;
  }
};

// Whole seconds and the nanoseconds below one second. The invariant
// nanos < NANOS_PER_SEC holds for every value.
struct Duration {
  // Both fields are public, so code that writes them directly must keep nanos below NANOS_PER_SEC
  // itself.
  u64 secs;
  u32 nanos;

  constexpr Duration() : secs(0), nanos(0) {}

  // Carries whole seconds out of `nanos`; panics when that overflows.
  constexpr Duration(u64 s, u32 n) : secs(s), nanos(n) {
    // A u32 holds at most 4 whole seconds of nanoseconds, so the carry is small. Duration(1,
    // 2'500'000'000) gets extra = 2 and ends as 3 s and 500'000'000 ns.
    if (n >= NANOS_PER_SEC) {
      u64 extra = n / NANOS_PER_SEC;
      if (__builtin_add_overflow(s, extra, &secs))
        panicking::panic("overflow in Duration::new", ORVA_LOCATION());
      nanos = n % NANOS_PER_SEC;
    }
  }
  static constexpr Duration new_(u64 s, u32 n) { return Duration(s, n); }

  static constexpr Duration from_secs(u64 s) { return raw(s, 0); }
  static constexpr Duration from_millis(u64 ms) {
    // The remainder is at most 999, so the product stays below one second and fits u32, as raw
    // requires. 1500 ms gives 1 s and 500'000'000 ns.
    return raw(ms / MILLIS_PER_SEC, static_cast<u32>(ms % MILLIS_PER_SEC) * NANOS_PER_MILLI);
  }
  static constexpr Duration from_micros(u64 us) {
    return raw(us / MICROS_PER_SEC, static_cast<u32>(us % MICROS_PER_SEC) * NANOS_PER_MICRO);
  }
  static constexpr Duration from_nanos(u64 ns) {
    return raw(ns / NANOS_PER_SEC, static_cast<u32>(ns % NANOS_PER_SEC));
  }

  constexpr bool is_zero() const { return secs == 0 && nanos == 0; }
  constexpr u64 as_secs() const { return secs; }
  constexpr u32 subsec_millis() const { return nanos / NANOS_PER_MILLI; }
  constexpr u32 subsec_micros() const { return nanos / NANOS_PER_MICRO; }
  constexpr u32 subsec_nanos() const { return nanos; }
  // Widening secs before the multiplication matters: UINT64_MAX seconds times 1000 does not fit 64
  // bits. Nanoseconds below the unit are truncated.
  constexpr u128 as_millis() const { return u128(secs) * MILLIS_PER_SEC + nanos / NANOS_PER_MILLI; }
  constexpr u128 as_micros() const { return u128(secs) * MICROS_PER_SEC + nanos / NANOS_PER_MICRO; }
  constexpr u128 as_nanos() const { return u128(secs) * NANOS_PER_SEC + nanos; }
  constexpr double as_secs_f64() const {
    return double(secs) + double(nanos) / double(NANOS_PER_SEC);
  }
  constexpr float as_secs_f32() const { return float(secs) + float(nanos) / float(NANOS_PER_SEC); }

  constexpr Option<Duration> checked_add(Duration o) const {
    u64 s;
    if (__builtin_add_overflow(secs, o.secs, &s)) return None;
    // Two valid nanos fields add up to at most 1'999'999'998, which fits u32 and needs no more
    // than one carry.
    u32 n = nanos + o.nanos;
    if (n >= NANOS_PER_SEC) {
      n -= NANOS_PER_SEC;
      // The carry can overflow even when the seconds alone did not, for example when s is already
      // UINT64_MAX.
      if (__builtin_add_overflow(s, u64(1), &s)) return None;
    }
    return raw(s, n);
  }
  constexpr Option<Duration> checked_sub(Duration o) const {
    u64 s;
    if (__builtin_sub_overflow(secs, o.secs, &s)) return None;
    u32 n;
    if (nanos >= o.nanos) {
      n = nanos - o.nanos;
    } else {
      // Borrows one second. For 3.1 s minus 1.4 s, s drops from 2 to 1 and n becomes 700'000'000.
      // With equal seconds s is 0, so the borrow fails and the result is None.
      if (__builtin_sub_overflow(s, u64(1), &s)) return None;
      n = nanos + NANOS_PER_SEC - o.nanos;
    }
    return raw(s, n);
  }
  constexpr Option<Duration> checked_mul(u32 k) const {
    // The product is below 10^9 * 2^32, so it cannot overflow u64. For 1.5 s times 3 it is
    // 4'500'000'000, giving extra = 4 and n = 500'000'000 before the seconds product, 3, is added.
    u64 total_nanos = u64(nanos) * k;
    u64 extra = total_nanos / NANOS_PER_SEC;
    u32 n = static_cast<u32>(total_nanos % NANOS_PER_SEC);
    u64 s;
    if (__builtin_mul_overflow(secs, u64(k), &s)) return None;
    if (__builtin_add_overflow(s, extra, &s)) return None;
    return raw(s, n);
  }
  constexpr Option<Duration> checked_div(u32 k) const {
    if (k == 0) return None;
    u64 s = secs / k;
    u64 carry = secs - s * k;
    // The seconds left over from the division become nanoseconds. As carry < k < 2^32, the product
    // fits u64. For 5 s divided by 2, carry is 1 and extra is 500'000'000.
    u64 extra = carry * NANOS_PER_SEC / k;
    u32 n = static_cast<u32>(nanos / k + extra);
    return raw(s, n);  // n < NANOS_PER_SEC: carry < k, so extra + nanos/k < 10^9
  }
  constexpr Duration saturating_add(Duration o) const { return checked_add(o).value_or(MAX()); }
  constexpr Duration saturating_sub(Duration o) const {
    return checked_sub(o).value_or(Duration());
  }
  constexpr Duration saturating_mul(u32 k) const { return checked_mul(k).value_or(MAX()); }
  constexpr Duration abs_diff(Duration o) const {
    auto d = checked_sub(o);
    // The first subtraction fails only when o is larger, so the reversed one has a value and can
    // be dereferenced unchecked.
    return d ? *d : *o.checked_sub(*this);
  }

  static constexpr Duration ZERO() { return Duration(); }
  static constexpr Duration MAX() { return raw(UINT64_MAX, NANOS_PER_SEC - 1); }
  static constexpr Duration SECOND() { return raw(1, 0); }
  static constexpr Duration MILLISECOND() { return raw(0, NANOS_PER_MILLI); }
  static constexpr Duration MICROSECOND() { return raw(0, NANOS_PER_MICRO); }
  static constexpr Duration NANOSECOND() { return raw(0, 1); }

  // Exact conversion, rounding to the nearest nanosecond (ties to even).
  static constexpr Result<Duration, TryFromFloatSecsError> try_from_secs_f64(double v) {
    using K = TryFromFloatSecsError::Kind;
    // NaN must be caught first: it compares false in both range checks below and would otherwise
    // reach the bit decoding. Negative zero passes all three checks and converts to zero.
    if (v != v) return Err{TryFromFloatSecsError{K::OverflowOrNan}};
    if (v < 0) return Err{TryFromFloatSecsError{K::Negative}};
    if (v >= 18446744073709551616.0) return Err{TryFromFloatSecsError{K::OverflowOrNan}};
    u64 bits = __builtin_bit_cast(u64, v);
    int bexp = static_cast<int>((bits >> 52) & 0x7FF);
    u64 mant = bits & ((u64(1) << 52) - 1);
    if (bexp == 0) {
      bexp = 1;  // subnormal
    } else {
      mant |= u64(1) << 52;
    }
    // 1075 is the exponent bias 1023 plus the 52 fraction bits, because mant is taken as an
    // integer. For 1.5, bexp is 1023, mant is 3 * 2^51 and e is -52.
    int e = bexp - 1075;                   // v = mant * 2^e
    if (e >= 0) return raw(mant << e, 0);  // e <= 11 here, mant << e < 2^64
    u128 x = u128(mant) * NANOS_PER_SEC;   // < 2^83
    int sh = -e;
    u128 q;
    // This branch also keeps the shifts below in range: sh can reach 1074, and shifting a u128 by
    // 128 or more is undefined.
    if (sh >= 90) {
      q = 0;  // below half a nanosecond (never exactly half: 10^9 has a factor 5^9)
    } else {
      q = x >> sh;
      u128 r = x & ((u128(1) << sh) - 1);
      u128 half = u128(1) << (sh - 1);
      // On a tie only an odd q moves up. 1/1024 s is 976'562.5 ns and stays at 976'562, while
      // 3/1024 s is 2'929'687.5 ns and becomes 2'929'688.
      if (r > half || (r == half && (q & 1))) ++q;
    }
    // Splitting after the rounding lets it carry into the seconds: 0.9999999999 rounds to q =
    // 10^9, which becomes 1 s and 0 ns.
    u128 s = q / NANOS_PER_SEC;
    if (s > UINT64_MAX) return Err{TryFromFloatSecsError{K::OverflowOrNan}};
    return raw(static_cast<u64>(s), static_cast<u32>(q % NANOS_PER_SEC));
  }
  static constexpr Result<Duration, TryFromFloatSecsError> try_from_secs_f32(float v) {
    // Widening to double is exact, so rounding happens once. The float's own error stays visible:
    // 0.1f gives 100'000'001 ns.
    return try_from_secs_f64(static_cast<double>(v));
  }
  static Duration from_secs_f64(double v) {
    auto r = try_from_secs_f64(v);
    if (r.is_err()) panicking::panic(r.error().description(), ORVA_LOCATION());
    return r.value();
  }

  constexpr Duration operator+(Duration o) const {
    auto r = checked_add(o);
    if (!r) panicking::panic("overflow when adding durations", ORVA_LOCATION());
    return *r;
  }
  constexpr Duration operator-(Duration o) const {
    auto r = checked_sub(o);
    if (!r) panicking::panic("overflow when subtracting durations", ORVA_LOCATION());
    return *r;
  }
  constexpr Duration operator*(u32 k) const {
    auto r = checked_mul(k);
    if (!r) panicking::panic("overflow when multiplying duration by scalar", ORVA_LOCATION());
    return *r;
  }
  constexpr Duration operator/(u32 k) const {
    auto r = checked_div(k);
    if (!r)
      panicking::panic("divide by zero error when dividing duration by scalar", ORVA_LOCATION());
    return *r;
  }
  // The sum is computed before the assignment, so a panic leaves the left operand unchanged. The
  // other compound operators work the same way.
  constexpr Duration& operator+=(Duration o) { return *this = *this + o; }
  constexpr Duration& operator-=(Duration o) { return *this = *this - o; }
  constexpr Duration& operator*=(u32 k) { return *this = *this * k; }
  constexpr Duration& operator/=(u32 k) { return *this = *this / k; }

  friend constexpr bool operator==(Duration a, Duration b) {
    // Comparing fields is enough because the invariant gives each length of time exactly one
    // representation. The ordering below relies on it too.
    return a.secs == b.secs && a.nanos == b.nanos;
  }
  friend constexpr bool operator<(Duration a, Duration b) {
    return a.secs < b.secs || (a.secs == b.secs && a.nanos < b.nanos);
  }
  friend constexpr bool operator>(Duration a, Duration b) { return b < a; }
  friend constexpr bool operator<=(Duration a, Duration b) { return !(b < a); }
  friend constexpr bool operator>=(Duration a, Duration b) { return !(a < b); }

 private:
  // Stores the parts with no carry and no check, so each caller must pass n below NANOS_PER_SEC.
  static constexpr Duration raw(u64 s, u32 n) {
    Duration d;
    d.secs = s;
    d.nanos = n;
    return d;
  }
};
// The fields take 12 bytes and the rest is tail padding, so compare values by field, not by raw
// bytes.
static_assert(sizeof(Duration) == 16 && alignof(Duration) == 8);
static_assert(offsetof(Duration, secs) == 0 && offsetof(Duration, nanos) == 8);

}  // namespace orva::time

namespace orva::fmt {
// Unit by magnitude (s, ms, µs, ns), fractional digits to the precision,
// ties to even, padding over the whole rendering.
template <>
struct Debug<time::Duration> {
  ORVA_EXPORT static Result fmt(const time::Duration& d, Formatter& f);
};
template <>
struct Display<time::TryFromFloatSecsError> {
  ORVA_EXPORT static Result fmt(const time::TryFromFloatSecsError& e, Formatter& f);
};
}  // namespace orva::fmt

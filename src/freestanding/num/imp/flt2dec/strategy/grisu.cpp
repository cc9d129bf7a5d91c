// Grisu3 (Loitsch, "Printing Floating-Point Numbers Quickly and Accurately
// with Integers", 2010): digits from 64-bit integers scaled by a cached power
// of ten, with explicit error bounds. Whenever the bounds cannot prove that
// the digits are the shortest (or correctly rounded) ones, it gives up and the
// caller runs the big-integer generator instead.
#include <orva/num/imp/flt2dec/strategy/dragon.hpp>
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>

#include "freestanding/num/imp/flt2dec/strategy/checks.hpp"

namespace orva::num::imp::flt2dec::strategy::grisu {

using diy_float::Fp;

namespace {

ORVA_INLINE KPow cached_power_inline(i16 gamma) {
  // The table's binary exponents grow by 26 or 27 per entry, almost
  // linearly from FIRST_E to LAST_E; interpolating on gamma lands on an entry
  // no farther than one step below it, which is inside a window of at least
  // 27.
  constexpr i32 offset = CACHED_POW10_FIRST_E;
  constexpr i32 range = static_cast<i32>(CACHED_POW10_LEN) - 1;
  constexpr i32 domain = CACHED_POW10_LAST_E - CACHED_POW10_FIRST_E;
  const i32 idx = (static_cast<i32>(gamma) - offset) * range / domain;
  const CachedPow10& c = CACHED_POW10[idx];
  return KPow{c.k, Fp{c.f, c.e}};
}

ORVA_INLINE Pow10 max_pow10_inline(u32 x) {
  if (x < 10000) {
    if (x < 100) return x < 10 ? Pow10{0, 1} : Pow10{1, 10};
    return x < 1000 ? Pow10{2, 100} : Pow10{3, 1000};
  }
  if (x < 1000000) return x < 100000 ? Pow10{4, 10000} : Pow10{5, 100000};
  if (x < 100000000) return x < 10000000 ? Pow10{6, 1000000} : Pow10{7, 10000000};
  return x < 1000000000 ? Pow10{8, 100000000} : Pow10{9, 1000000000};
}

// The decimal digits of x (kappa + 1 of them) most significant first, by
// constant divisions; the digit loops then need no division by a variable.
ORVA_INLINE void integral_digits(u32 x, u8 kappa, u8* out) {
  for (int j = kappa; j >= 0; --j) {
    out[j] = static_cast<u8>(x % 10);
    x /= 10;
  }
}

// Loitsch's RoundWeed. The digits so far, w, sit `rest` below plus1 (the
// upper end of the unsafe interval, in units where the last digit weighs
// `ten_kappa`); the scaled value v is `plus1v` below plus1 with an error of
// `ulp`. Moves the last digit down while that brings w provably closer to v,
// and gives up when the result could differ for another v inside the error.
Option<DigitsExp> round_and_weed(MutBytes buf, usize len, i16 exp, u64 rest, u64 unsafe_interval,
                                 u64 plus1v, u64 ten_kappa, u64 ulp) {
  const u64 small_distance = plus1v - ulp;  // plus1 - (v + ulp)
  const u64 big_distance = plus1v + ulp;    // plus1 - (v - ulp)
  u8& last = buf[len - 1];
  while (rest < small_distance && unsafe_interval - rest >= ten_kappa &&
         (rest + ten_kappa < small_distance ||
          small_distance - rest >= rest + ten_kappa - small_distance)) {
    --last;
    rest += ten_kappa;
  }
  if (rest < big_distance && unsafe_interval - rest >= ten_kappa &&
      (rest + ten_kappa < big_distance || big_distance - rest > rest + ten_kappa - big_distance)) {
    return None;
  }
  // The digits must stay inside the safe interval even for the worst error.
  if (2 * ulp <= rest && unsafe_interval >= 4 * ulp && rest <= unsafe_interval - 4 * ulp) {
    return DigitsExp{Bytes(buf.ptr, len), exp};
  }
  return None;
}

// Loitsch's RoundWeedCounted generalised to a digit limit: `remainder` is
// what the digits leave of v below their last digit, `threshold` one unit of
// that digit, `ulp` the error of v, all in the same units.
Option<DigitsExp> possibly_round(MutBytes buf, usize len, i16 exp, i16 limit, u64 remainder,
                                 u64 threshold, u64 ulp) {
  if (ulp >= threshold || ulp >= threshold - ulp) return None;
  // Below half a unit even with the error added: keep the digits.
  if (threshold - remainder > remainder && threshold - 2 * remainder >= 2 * ulp) {
    return DigitsExp{Bytes(buf.ptr, len), exp};
  }
  // Above half a unit even with the error taken off: round up.
  if (remainder > ulp && threshold - (remainder - ulp) <= remainder - ulp)
    return round_up_with_carry(buf, len, exp, limit);
  return None;
}

}  // namespace

KPow cached_power(i16 alpha, i16 gamma) {
  (void)alpha;
  return cached_power_inline(gamma);
}

Pow10 max_pow10_no_more_than(u32 x) { return max_pow10_inline(x); }

Option<DigitsExp> format_shortest_opt(const decoder::Decoded& d, MutBytes buf) {
  const u64 high = strategy::check_shortest_input(d, buf);
  if (high >= (u64{1} << 61))
    panicking::panic("assertion failed: d.mant + d.plus < (1 << 61)", ORVA_LOCATION());

  // The interval and the value at the exponent of the normalized upper bound.
  const Fp plus = Fp{high, d.exp}.normalize();
  const Fp minus = Fp{d.mant - d.minus, d.exp}.normalize_to(plus.e);
  const Fp v = Fp{d.mant, d.exp}.normalize_to(plus.e);

  // Scale by 10^-k into the window [ALPHA, GAMMA] of binary exponents.
  const KPow c = cached_power_inline(static_cast<i16>(GAMMA - plus.e - 64));
  const Fp splus = plus.mul(c.pow);
  const Fp sminus = minus.mul(c.pow);
  const Fp sv = v.mul(c.pow);

  // Each product is off by at most half a unit; widen the interval by one
  // unit on both sides to get the unsafe interval that surely contains the
  // true one.
  const u64 plus1 = splus.f + 1;
  const u64 minus1 = sminus.f - 1;
  const unsigned e = static_cast<unsigned>(-splus.e);  // 32..60 fraction bits
  const u64 one_mask = (u64{1} << e) - 1;

  const u32 plus1int = static_cast<u32>(plus1 >> e);
  u64 plus1frac = plus1 & one_mask;
  const Pow10 top = max_pow10_inline(plus1int);
  u8 idig[10];
  integral_digits(plus1int, top.kappa, idig);
  // 0.d1d2.. * 10^(kappa + 1) in the scaled space is 0.d1d2.. * 10^(kappa + 1 - k).
  const i16 exp = static_cast<i16>(top.kappa + 1 - c.k);
  const u64 delta1 = plus1 - minus1;

  // Integral digits, most significant first.
  usize i = 0;
  u32 remainder = plus1int;
  u32 ten_kappa = top.ten_kappa;
  for (;;) {
    const u32 q = idig[i];
    const u32 r = remainder - q * ten_kappa;
    buf[i++] = static_cast<u8>('0' + q);
    const u64 plus1rem = (static_cast<u64>(r) << e) + plus1frac;
    if (plus1rem < delta1) {
      // The digits so far are above minus1: inside the unsafe interval.
      return round_and_weed(buf, i, exp, plus1rem, delta1, plus1 - sv.f,
                            static_cast<u64>(ten_kappa) << e, 1);
    }
    if (i > top.kappa) break;
    ten_kappa /= 10;
    remainder = r;
  }

  // Fractional digits: multiply the rest and the interval by 10 each time.
  u64 rest = plus1frac;
  u64 threshold = delta1;
  u64 ulp = 1;
  for (;;) {
    rest *= 10;
    threshold *= 10;
    ulp *= 10;
    const u64 q = rest >> e;
    rest &= one_mask;
    if (i >= buf.len) return None;
    buf[i++] = static_cast<u8>('0' + q);
    if (rest < threshold) {
      return round_and_weed(buf, i, exp, rest, threshold, (plus1 - sv.f) * ulp, u64{1} << e, ulp);
    }
  }
}

Option<DigitsExp> format_exact_opt(const decoder::Decoded& d, MutBytes buf, i16 limit) {
  if (d.mant == 0) panicking::panic("assertion failed: d.mant > 0", ORVA_LOCATION());
  if (d.mant >= (u64{1} << 61))
    panicking::panic("assertion failed: d.mant < (1 << 61)", ORVA_LOCATION());
  if (buf.empty()) panicking::panic("assertion failed: !buf.is_empty()", ORVA_LOCATION());

  const Fp v0 = Fp{d.mant, d.exp}.normalize();
  const KPow c = cached_power_inline(static_cast<i16>(GAMMA - v0.e - 64));
  const Fp v = v0.mul(c.pow);
  // v is off by at most one unit.
  const unsigned e = static_cast<unsigned>(-v.e);
  const u64 one_mask = (u64{1} << e) - 1;
  const u32 vint = static_cast<u32>(v.f >> e);
  const u64 vfrac = v.f & one_mask;

  const Pow10 top = max_pow10_inline(vint);
  const usize int_digits = static_cast<usize>(top.kappa) + 1;
  const i16 exp = static_cast<i16>(top.kappa + 1 - c.k);
  if (exp < limit) {
    // The value is below a tenth of the limit's unit: it rounds to nothing.
    return DigitsExp{Bytes(buf.ptr, 0), exp};
  }
  if (exp == limit) {
    // No digit is wanted, only whether the value rounds up to one unit of
    // the limit. Both sides are divided by ten to stay in 64 bits; the
    // truncation and the scaled error together stay below 2 units.
    return possibly_round(buf, 0, exp, limit, v.f / 10, static_cast<u64>(top.ten_kappa) << e, 2);
  }
  const usize wanted = static_cast<usize>(static_cast<i32>(exp) - limit);
  const usize len = wanted < buf.len ? wanted : buf.len;
  // A scaled value that is exactly 10^kappa may stand for a true value just
  // below it, whose exponent is one less; counted by significant digits, that
  // shifts the rounding position by one place. The error is then far below
  // an integral digit's weight, but not below a fractional one's.
  if (vfrac == 0 && (len > 10 || len > int_digits)) return None;

  u8 idig[10];
  integral_digits(vint, top.kappa, idig);
  usize i = 0;
  u32 remainder = vint;
  u32 ten_kappa = top.ten_kappa;
  for (;;) {
    const u32 q = idig[i];
    const u32 r = remainder - q * ten_kappa;
    buf[i++] = static_cast<u8>('0' + q);
    if (i == len) {
      const u64 vrem = (static_cast<u64>(r) << e) + vfrac;
      return possibly_round(buf, len, exp, limit, vrem, static_cast<u64>(ten_kappa) << e, 1);
    }
    if (i >= int_digits) break;
    ten_kappa /= 10;
    remainder = r;
  }

  // Fractional digits. The error grows tenfold per digit; once it reaches
  // half an integral unit no digit can be trusted.
  u64 rest = vfrac;
  u64 err = 1;
  const u64 maxerr = u64{1} << (e - 1);
  while (i < len) {
    if (err >= maxerr) return None;
    rest *= 10;
    err *= 10;
    buf[i++] = static_cast<u8>('0' + (rest >> e));
    rest &= one_mask;
  }
  return possibly_round(buf, len, exp, limit, rest, u64{1} << e, err);
}

DigitsExp format_shortest(const decoder::Decoded& d, MutBytes buf) {
  const Option<DigitsExp> r = format_shortest_opt(d, buf);
  if (r.is_some()) return *r;
  return dragon::format_shortest(d, buf);
}

DigitsExp format_exact(const decoder::Decoded& d, MutBytes buf, i16 limit) {
  const Option<DigitsExp> r = format_exact_opt(d, buf, limit);
  if (r.is_some()) return *r;
  return dragon::format_exact(d, buf, limit);
}

}  // namespace orva::num::imp::flt2dec::strategy::grisu

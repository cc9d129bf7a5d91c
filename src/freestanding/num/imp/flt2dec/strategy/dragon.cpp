// Dragon4 (Steele and White, "How to Print Floating-Point Numbers
// Accurately", 1990) on fixed-size big integers: the value, its rounding
// interval and the scale are exact integers, so every digit and every
// rounding decision is exact.
#include <orva/num/imp/flt2dec/strategy/dragon.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>

#include "freestanding/num/imp/bignum_ops.hpp"
#include "freestanding/num/imp/flt2dec/strategy/checks.hpp"
#include "freestanding/num/imp/flt2dec/strategy/tables.hpp"

namespace orva::num::imp::flt2dec::strategy::dragon {

using bignum::Big32x40;

namespace {

constexpr u32 POW5[8] = {1, 5, 25, 125, 625, 3125, 15625, 78125};
constexpr u32 POW5TO8 = 390625;

// For x = mant * 2^exp: floor(floor(log2 x) * log10 2), which is floor(log10 x)
// or one less. 1292913986 / 2^32 is log10 2 rounded down; the shift floors
// negative products too.
inline i16 estimate_scaling_factor(u64 mant, i16 exp) {
  const i64 nbits = 64 - __builtin_clzll(mant);
  return static_cast<i16>(((nbits - 1 + exp) * 1292913986) >> 32);
}

// The decimal digit mant / scale (below 10), leaving the remainder in mant.
inline u8 next_digit(Big32x40& mant, const Big32x40& scale, const Big32x40& scale2,
                     const Big32x40& scale4, const Big32x40& scale8) {
  u8 d = 0;
  if (bignum::ops::cmp(mant, scale8) >= 0) {
    bignum::ops::sub(mant, scale8);
    d += 8;
  }
  if (bignum::ops::cmp(mant, scale4) >= 0) {
    bignum::ops::sub(mant, scale4);
    d += 4;
  }
  if (bignum::ops::cmp(mant, scale2) >= 0) {
    bignum::ops::sub(mant, scale2);
    d += 2;
  }
  if (bignum::ops::cmp(mant, scale) >= 0) {
    bignum::ops::sub(mant, scale);
    d += 1;
  }
  return d;
}

}  // namespace

Big32x40& mul_pow10(Big32x40& x, usize n) {
  if (n >= 512) panicking::panic("assertion failed: n < 512", ORVA_LOCATION());
  // 10^n = 5^(n mod 16) * 2^(n mod 16) * 10^(n - n mod 16)
  if ((n & 7) != 0) x.mul_small(POW5[n & 7]);
  if ((n & 8) != 0) x.mul_small(POW5TO8);
  if ((n & 16) != 0) x.mul_digits(Slice<const u32>(POW10TO16));
  if ((n & 32) != 0) x.mul_digits(Slice<const u32>(POW10TO32));
  if ((n & 64) != 0) x.mul_digits(Slice<const u32>(POW10TO64));
  if ((n & 128) != 0) x.mul_digits(Slice<const u32>(POW10TO128));
  if ((n & 256) != 0) x.mul_digits(Slice<const u32>(POW10TO256));
  if ((n & 15) != 0) x.mul_pow2(n & 15);
  return x;
}

DigitsExp format_shortest(const decoder::Decoded& d, MutBytes buf) {
  const u64 high = strategy::check_shortest_input(d, buf);

  // value = mant / scale * 10^k, with every quantity an exact integer.
  i16 k = static_cast<i16>(estimate_scaling_factor(high, d.exp) + 1);
  Big32x40 mant = Big32x40::from_u64(d.mant);
  Big32x40 minus = Big32x40::from_u64(d.minus);
  Big32x40 plus = Big32x40::from_u64(d.plus);
  Big32x40 scale = Big32x40::from_small(1);
  if (d.exp < 0) {
    scale.mul_pow2(static_cast<usize>(-static_cast<i32>(d.exp)));
  } else {
    mant.mul_pow2(static_cast<usize>(d.exp));
    minus.mul_pow2(static_cast<usize>(d.exp));
    plus.mul_pow2(static_cast<usize>(d.exp));
  }
  if (k >= 0) {
    mul_pow10(scale, static_cast<usize>(k));
  } else {
    const usize nk = static_cast<usize>(-static_cast<i32>(k));
    mul_pow10(mant, nk);
    mul_pow10(minus, nk);
    mul_pow10(plus, nk);
  }
  // The estimate may be one too small: then the upper bound reaches the
  // scale (or touches it when it is itself a valid output).
  {
    const int c = bignum::ops::add_cmp(mant, plus, scale);
    if (c > 0 || (c == 0 && d.inclusive)) {
      scale.mul_small(10);
      ++k;
    }
  }

  Big32x40 scale2 = scale;
  scale2.mul_pow2(1);
  Big32x40 scale4 = scale;
  scale4.mul_pow2(2);
  Big32x40 scale8 = scale;
  scale8.mul_pow2(3);

  // Generate digits while neither truncating here (the digits stay above
  // the lower bound) nor rounding up here (one more unit stays below the
  // upper bound) is allowed.
  usize i = 0;
  bool down;
  bool up;
  u8 digit;
  for (;;) {
    bignum::ops::mul_small(mant, 10);
    bignum::ops::mul_small(minus, 10);
    bignum::ops::mul_small(plus, 10);
    digit = next_digit(mant, scale, scale2, scale4, scale8);
    const int cm = bignum::ops::cmp(mant, minus);
    down = cm < 0 || (cm == 0 && d.inclusive);
    const int cp = bignum::ops::add_cmp(mant, plus, scale);
    up = cp > 0 || (cp == 0 && d.inclusive);
    if (down || up) break;
    // Float inputs stop within MAX_SIG_DIGITS; a narrower hand-made
    // interval must not run past the buffer.
    if (i + 1 >= buf.len) panicking::panic_bounds_check(i + 1, buf.len, ORVA_LOCATION());
    buf[i++] = static_cast<u8>('0' + digit);
  }

  // Both ways possible: the nearer one, and up on an exact tie.
  if (up && down) {
    Big32x40 twice = mant;
    twice.mul_pow2(1);
    if (twice < scale) up = false;
  }
  if (up) {
    if (digit == 9) {
      // A carry into the digits so far. Float intervals never reach the next
      // power of ten this way, but the carry costs nothing to get right:
      // 99..9 becomes 10..0 one exponent up, and trailing zeros go.
      buf[i++] = '9';
      if (round_up(buf.first(i)).is_some()) ++k;
      while (i > 1 && buf[i - 1] == '0') --i;
    } else {
      buf[i++] = static_cast<u8>('0' + digit + 1);
    }
  } else {
    buf[i++] = static_cast<u8>('0' + digit);
  }
  return DigitsExp{Bytes(buf.ptr, i), k};
}

DigitsExp format_exact(const decoder::Decoded& d, MutBytes buf, i16 limit) {
  if (d.mant == 0) panicking::panic("assertion failed: d.mant > 0", ORVA_LOCATION());
  if (d.mant >= (u64{1} << 61))
    panicking::panic("assertion failed: d.mant < (1 << 61)", ORVA_LOCATION());
  if (buf.empty()) panicking::panic("assertion failed: !buf.is_empty()", ORVA_LOCATION());

  i16 k = static_cast<i16>(estimate_scaling_factor(d.mant, d.exp) + 1);
  Big32x40 mant = Big32x40::from_u64(d.mant);
  Big32x40 scale = Big32x40::from_small(1);
  if (d.exp < 0) {
    scale.mul_pow2(static_cast<usize>(-static_cast<i32>(d.exp)));
  } else {
    mant.mul_pow2(static_cast<usize>(d.exp));
  }
  if (k >= 0) {
    mul_pow10(scale, static_cast<usize>(k));
  } else {
    mul_pow10(mant, static_cast<usize>(-static_cast<i32>(k)));
  }
  // Now value / 10^k = mant / scale, which is in [0.1, 1) once the estimate
  // is corrected.
  if (mant >= scale) {
    scale.mul_small(10);
    ++k;
  }

  // Digits down to the limit, or as many as the buffer holds.
  usize len;
  if (k < limit) {
    // Below a tenth of the limit's unit: nothing, and no rounding up either.
    return DigitsExp{Bytes(buf.ptr, 0), k};
  } else {
    const usize wanted = static_cast<usize>(static_cast<i32>(k) - limit);
    len = wanted < buf.len ? wanted : buf.len;
  }

  Big32x40 scale2 = scale;
  scale2.mul_pow2(1);
  Big32x40 scale4 = scale;
  scale4.mul_pow2(2);
  Big32x40 scale8 = scale;
  scale8.mul_pow2(3);

  for (usize i = 0; i < len; ++i) {
    if (bignum::ops::is_zero(mant)) {
      // The rest is exact zeros; nothing left to round.
      for (usize j = i; j < len; ++j) buf[j] = '0';
      return DigitsExp{Bytes(buf.ptr, len), k};
    }
    bignum::ops::mul_small(mant, 10);
    buf[i] = static_cast<u8>('0' + next_digit(mant, scale, scale2, scale4, scale8));
  }

  // Round half to even on the exact remainder; with no digit at all an exact
  // half stays down (the value is then exactly half a unit of the limit).
  Big32x40 twice = mant;
  twice.mul_pow2(1);
  const int c = twice.cmp(scale);
  const bool round = c > 0 || (c == 0 && len > 0 && ((buf[len - 1] - '0') & 1) != 0);
  if (round) return round_up_with_carry(buf, len, k, limit);
  return DigitsExp{Bytes(buf.ptr, len), k};
}

}  // namespace orva::num::imp::flt2dec::strategy::dragon

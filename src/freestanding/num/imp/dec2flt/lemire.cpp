// Eisel-Lemire: w * 10^q rounded to the nearest float from the top bits of
// w * 5^q, with the table's truncation error bounded well enough that the
// rare inputs it cannot decide are recognised and handed on.
#include <bit>

#include <orva/num/imp/dec2flt/lemire.hpp>
#include <orva/num/imp/dec2flt/table.hpp>

#include "freestanding/num/imp/dec2flt/float.hpp"

namespace orva::num::imp::dec2flt::lemire {

namespace {

struct U128 {
  u64 lo;
  u64 hi;
};

ORVA_INLINE U128 full_mul(u64 a, u64 b) {
  const u128 p = u128(a) * u128(b);
  return U128{u64(p), u64(p >> 64)};
}

// floor(log2(10^q)) + 63: 217706 / 2^16 approximates log2(10) closely enough
// for every q in -342..308.
ORVA_INLINE i32 power(i32 q) { return ((q * (152170 + 65536)) >> 16) + 63; }

// The top 128 bits of w * 5^q, computed with the second table word only
// when the first product's bits below the result's precision are all ones
// (so a carry from below could still change the result).
ORVA_INLINE U128 compute_product_approx(i64 q, u64 w, u32 precision) {
  const u64 mask = precision < 64 ? (~0ull >> precision) : ~0ull;
  const usize index = usize(q - table::SMALLEST_POWER_OF_FIVE);
  const u64 hi5 = table::POWER_OF_FIVE_128[index][0];
  const u64 lo5 = table::POWER_OF_FIVE_128[index][1];
  U128 first = full_mul(w, hi5);
  if ((first.hi & mask) == mask) {
    const U128 second = full_mul(w, lo5);
    first.lo += second.hi;
    if (second.hi > first.lo) first.hi += 1;
  }
  return first;
}

}  // namespace

template <typename F>
BiasedFp compute_float(i64 q, u64 w) {
  using I = FloatInfo<F>;
  constexpr BiasedFp fp_zero{0, 0};
  constexpr BiasedFp fp_inf{0, I::INFINITE_POWER};
  constexpr BiasedFp fp_error{0, -1};
  constexpr i32 BITS = I::MANTISSA_EXPLICIT_BITS;

  if (w == 0 || q < I::SMALLEST_POWER_OF_TEN) return fp_zero;
  if (q > I::LARGEST_POWER_OF_TEN) return fp_inf;

  const i32 lz = std::countl_zero(w);
  w <<= lz;
  const U128 p = compute_product_approx(q, w, u32(BITS + 3));
  if (p.lo == ~0ull && I::undecided_test(q)) return fp_error;

  // The product has its top bit at 127 or 126; keep BITS + 2 bits below it:
  // the mantissa, one rounding bit and one to spare for the carry.
  const i32 upperbit = i32(p.hi >> 63);
  const i32 shift = upperbit + 64 - BITS - 3;
  u64 mantissa = p.hi >> shift;
  i32 power2 = power(i32(q)) + upperbit - lz - I::MINIMUM_EXPONENT;
  const bool may_be_halfway =
      p.lo <= 1 && q >= I::MIN_EXPONENT_ROUND_TO_EVEN && q <= I::MAX_EXPONENT_ROUND_TO_EVEN;

  if (power2 <= 0) {
    // Subnormal: shift further so the exponent becomes the minimum.
    const i32 s = -power2 + 1;
    if (s >= 64) return fp_zero;
    mantissa >>= s;
    // A half between two subnormals needs far fewer significant bits than
    // one between normals, so it can be exact wherever 5^-q fits 64 bits
    // (q >= -27), beyond the normal range's bound. Only half precision has
    // subnormals that close to 1; they must round to even as well.
    const bool subnormal_may_be_halfway =
        p.lo <= 1 && q >= -27 && q <= I::MAX_EXPONENT_ROUND_TO_EVEN;
    if (subnormal_may_be_halfway && (mantissa & 3) == 1 && shift + s < 64 &&
        (mantissa << (shift + s)) == p.hi)
      mantissa &= ~1ull;
    mantissa += mantissa & 1;
    mantissa >>= 1;
    // Rounding up may have reached the smallest normal.
    power2 = mantissa < (1ull << BITS) ? 0 : 1;
    return BiasedFp{mantissa, power2};
  }

  // An exact half between two floats (nothing set below the rounding bit)
  // rounds to even; only for q where w * 5^q can be exact in 128 bits.
  if (may_be_halfway && (mantissa & 3) == 1 && (mantissa << shift) == p.hi) mantissa &= ~1ull;
  mantissa += mantissa & 1;
  mantissa >>= 1;
  if (mantissa >= (2ull << BITS)) {
    mantissa = 1ull << BITS;
    power2 += 1;
  }
  mantissa &= ~(1ull << BITS);
  if (power2 >= I::INFINITE_POWER) return fp_inf;
  return BiasedFp{mantissa, power2};
}

template BiasedFp compute_float<f16>(i64, u64);
template BiasedFp compute_float<float>(i64, u64);
template BiasedFp compute_float<double>(i64, u64);

}  // namespace orva::num::imp::dec2flt::lemire

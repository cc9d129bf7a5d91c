// The slow path: scale a 768-digit decimal by powers of two into [1/2, 1),
// then read off the mantissa with correct rounding. Only inputs that Clinger
// and Eisel-Lemire could not decide get here.
#include "freestanding/num/imp/dec2flt/slow.hpp"

#include <orva/num/imp/dec2flt/decimal_seq.hpp>

#include "freestanding/num/imp/dec2flt/float.hpp"

namespace orva::num::imp::dec2flt::slow {

namespace {

using decimal_seq::DecimalSeq;

constexpr usize MAX_SHIFT = 60;
// The largest shift by 2^s that moves the decimal point by at most n places.
constexpr u8 POWERS[19] = {0, 3, 6, 9, 13, 16, 19, 23, 26, 29, 33, 36, 39, 43, 46, 49, 53, 56, 59};

usize get_shift(usize n) { return n < 19 ? POWERS[n] : MAX_SHIFT; }

}  // namespace

template <typename F>
BiasedFp parse_long_mantissa(Bytes text) {
  using I = FloatInfo<F>;
  constexpr BiasedFp fp_zero{0, 0};
  constexpr BiasedFp fp_inf{0, I::INFINITE_POWER};

  DecimalSeq d = decimal_seq::parse_decimal_seq(text);
  // Below 10^-324 every float type rounds to zero, from 10^310 to infinity.
  if (d.digit_count == 0 || d.decimal_point < -324) return fp_zero;
  if (d.decimal_point >= 310) return fp_inf;

  i32 exp2 = 0;
  while (d.decimal_point > 0) {
    const usize shift = get_shift(usize(d.decimal_point));
    d.right_shift(shift);
    if (d.decimal_point < -DecimalSeq::DECIMAL_POINT_RANGE) return fp_zero;
    exp2 += i32(shift);
  }
  while (d.decimal_point <= 0) {
    usize shift;
    if (d.decimal_point == 0) {
      if (d.digits[0] >= 5) break;
      shift = d.digits[0] <= 1 ? 2 : 1;
    } else {
      shift = get_shift(usize(-d.decimal_point));
    }
    d.left_shift(shift);
    if (d.decimal_point > DecimalSeq::DECIMAL_POINT_RANGE) return fp_inf;
    exp2 -= i32(shift);
  }
  // Now in [1/2, 1); the binary formats count from [1, 2).
  exp2 -= 1;
  while (I::MINIMUM_EXPONENT + 1 > exp2) {
    usize n = usize(I::MINIMUM_EXPONENT + 1 - exp2);
    if (n > MAX_SHIFT) n = MAX_SHIFT;
    d.right_shift(n);
    exp2 += i32(n);
  }
  if (exp2 - I::MINIMUM_EXPONENT >= I::INFINITE_POWER) return fp_inf;

  // The hidden bit and the explicit bits as an integer, rounded.
  d.left_shift(usize(I::MANTISSA_EXPLICIT_BITS + 1));
  u64 mantissa = d.round();
  if (mantissa >= (1ull << (I::MANTISSA_EXPLICIT_BITS + 1))) {
    // Rounding carried into a new bit: one more halving.
    d.right_shift(1);
    exp2 += 1;
    mantissa = d.round();
    if (exp2 - I::MINIMUM_EXPONENT >= I::INFINITE_POWER) return fp_inf;
  }
  i32 power2 = exp2 - I::MINIMUM_EXPONENT;
  if (mantissa < (1ull << I::MANTISSA_EXPLICIT_BITS)) power2 -= 1;  // subnormal
  mantissa &= (1ull << I::MANTISSA_EXPLICIT_BITS) - 1;
  return BiasedFp{mantissa, power2};
}

template BiasedFp parse_long_mantissa<f16>(Bytes);
template BiasedFp parse_long_mantissa<float>(Bytes);
template BiasedFp parse_long_mantissa<double>(Bytes);

}  // namespace orva::num::imp::dec2flt::slow

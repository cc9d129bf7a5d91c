// Decoding of the three binary interchange formats, inline for the float
// formatters (the exported decode functions are the same code).
#pragma once

#include <bit>

#include <orva/num/imp/flt2dec/decoder.hpp>

namespace orva::num::imp::flt2dec::decoder::detail {

// One format: `frac_bits` stored fraction bits, `exp_bits` exponent bits, and
// `bias` such that a normal value is (fraction + 2^frac_bits) * 2^(stored - bias).
template <unsigned FracBits, unsigned ExpBits, int Bias>
ORVA_INLINE SignedDecoded decode_bits(u64 bits) {
  constexpr u64 frac_mask = (u64{1} << FracBits) - 1;
  constexpr u64 exp_max = (u64{1} << ExpBits) - 1;
  constexpr u64 min_normal = u64{1} << FracBits;

  const bool negative = ((bits >> (FracBits + ExpBits)) & 1) != 0;
  const u64 stored_exp = (bits >> FracBits) & exp_max;
  const u64 fraction = bits & frac_mask;

  FullDecoded full{};
  if (stored_exp == exp_max) {
    full.kind = fraction == 0 ? FullDecodedKind::Infinite : FullDecodedKind::Nan;
  } else if (stored_exp == 0) {
    if (fraction == 0) {
      full.kind = FullDecodedKind::Zero;
    } else {
      // Subnormal: the neighbours are one fraction unit away on both sides;
      // doubling the mantissa puts the midpoints on integers.
      full.kind = FullDecodedKind::Finite;
      full.finite = Decoded{fraction << 1, 1, 1, static_cast<i16>(-Bias), (fraction & 1) == 0};
    }
  } else {
    const u64 m = fraction | min_normal;
    const i16 x = static_cast<i16>(static_cast<int>(stored_exp) - Bias);
    full.kind = FullDecodedKind::Finite;
    if (m == min_normal) {
      // The binade's first value: its lower neighbour is half as far away.
      full.finite = Decoded{m << 2, 1, 2, static_cast<i16>(x - 2), true};
    } else {
      full.finite = Decoded{m << 1, 1, 1, static_cast<i16>(x - 1), (m & 1) == 0};
    }
  }
  return SignedDecoded{negative, full};
}

// The biases include the fraction width: a subnormal's fraction unit is
// 2^(1 - bias), the same as at stored exponent 1.
ORVA_INLINE SignedDecoded decode_double(double v) {
  return decode_bits<52, 11, 1075>(std::bit_cast<u64>(v));
}
ORVA_INLINE SignedDecoded decode_float(float v) {
  return decode_bits<23, 8, 150>(std::bit_cast<u32>(v));
}
ORVA_INLINE SignedDecoded decode_half(_Float16 v) {
  return decode_bits<10, 5, 25>(std::bit_cast<u16>(v));
}

}  // namespace orva::num::imp::flt2dec::decoder::detail

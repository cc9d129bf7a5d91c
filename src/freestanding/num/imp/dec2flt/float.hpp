// What the float parser needs to know about each float type.
#pragma once

#include <bit>

#include <orva/config.hpp>
#include <orva/num/parse.hpp>

namespace orva::num::imp::dec2flt {

template <typename F>
struct FloatInfo;

// Clinger's fast path needs 10^e exact in the type: 10^e = 2^e * 5^e is
// exact while 5^e fits the significand (5^22 < 2^53, 5^10 < 2^24, 5^4 < 2^11).
template <>
struct FloatInfo<double> {
  using Bits = u64;
  static constexpr i32 MANTISSA_EXPLICIT_BITS = 52;
  static constexpr i32 MIN_EXPONENT_ROUND_TO_EVEN = -4;
  static constexpr i32 MAX_EXPONENT_ROUND_TO_EVEN = 23;
  static constexpr i64 MIN_EXPONENT_FAST_PATH = -22;
  static constexpr i64 MAX_EXPONENT_FAST_PATH = 22;
  static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 37;
  static constexpr u64 MAX_MANTISSA_FAST_PATH = 2ull << 52;
  static constexpr i32 MINIMUM_EXPONENT = -1023;
  static constexpr i32 INFINITE_POWER = 0x7FF;
  static constexpr i64 SMALLEST_POWER_OF_TEN = -342;
  static constexpr i64 LARGEST_POWER_OF_TEN = 308;
  static constexpr u32 SIGN_INDEX = 63;
  // A product whose low word is all ones may hide a carry into the result;
  // inside -27..55 the table is exact enough that it cannot.
  static constexpr bool undecided_test(i64 q) { return q < -27 || q > 55; }

  static double from_bits(u64 b) { return std::bit_cast<double>(b); }
  static double fast_path(u64 m, i64 e);
};

template <>
struct FloatInfo<float> {
  using Bits = u32;
  static constexpr i32 MANTISSA_EXPLICIT_BITS = 23;
  static constexpr i32 MIN_EXPONENT_ROUND_TO_EVEN = -17;
  static constexpr i32 MAX_EXPONENT_ROUND_TO_EVEN = 10;
  static constexpr i64 MIN_EXPONENT_FAST_PATH = -10;
  static constexpr i64 MAX_EXPONENT_FAST_PATH = 10;
  static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 17;
  static constexpr u64 MAX_MANTISSA_FAST_PATH = 2ull << 23;
  static constexpr i32 MINIMUM_EXPONENT = -127;
  static constexpr i32 INFINITE_POWER = 0xFF;
  static constexpr i64 SMALLEST_POWER_OF_TEN = -65;
  static constexpr i64 LARGEST_POWER_OF_TEN = 38;
  static constexpr u32 SIGN_INDEX = 31;
  // q never exceeds 38 here.
  static constexpr bool undecided_test(i64 q) { return q < -27; }

  static float from_bits(u64 b) { return std::bit_cast<float>(u32(b)); }
  static float fast_path(u64 m, i64 e);
};

template <>
struct FloatInfo<f16> {
  using Bits = u16;
  static constexpr i32 MANTISSA_EXPLICIT_BITS = 10;
  static constexpr i32 MIN_EXPONENT_ROUND_TO_EVEN = -22;
  static constexpr i32 MAX_EXPONENT_ROUND_TO_EVEN = 4;
  static constexpr i64 MIN_EXPONENT_FAST_PATH = -4;
  static constexpr i64 MAX_EXPONENT_FAST_PATH = 4;
  static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 7;
  static constexpr u64 MAX_MANTISSA_FAST_PATH = 2ull << 10;
  static constexpr i32 MINIMUM_EXPONENT = -15;
  static constexpr i32 INFINITE_POWER = 0x1F;
  static constexpr i64 SMALLEST_POWER_OF_TEN = -27;
  static constexpr i64 LARGEST_POWER_OF_TEN = 4;
  static constexpr u32 SIGN_INDEX = 15;
  // q stays within -27..4, where the table never leaves rounding undecided.
  static constexpr bool undecided_test(i64) { return false; }

  static f16 from_bits(u64 b) { return std::bit_cast<f16>(u16(b)); }
  static f16 fast_path(u64 m, i64 e);
};

}  // namespace orva::num::imp::dec2flt

// The 64-bit digit generator (Loitsch's Grisu3, shortest and counted modes).
// The `_opt` forms give up (None) whenever the error bounds do not prove the
// result; the plain forms then fall back to the big-integer generator.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/num/imp/diy_float.hpp>
#include <orva/num/imp/flt2dec.hpp>

namespace orva::num::imp::flt2dec::strategy::grisu {

// 10^k rounded to a normalized 64-bit mantissa: f * 2^e.
struct CachedPow10 {
  u64 f;
  i16 e;
  i16 k;
};
static_assert(sizeof(CachedPow10) == 16 && offsetof(CachedPow10, e) == 8 &&
              offsetof(CachedPow10, k) == 10);

inline constexpr usize CACHED_POW10_LEN = 81;
inline constexpr i16 CACHED_POW10_FIRST_E = -1087;
inline constexpr i16 CACHED_POW10_LAST_E = 1039;
// k runs from -308 to 332 in steps of 8.
ORVA_EXPORT extern const CachedPow10 CACHED_POW10[CACHED_POW10_LEN];

// The scaled exponent window of the digit generator.
inline constexpr i16 ALPHA = -60;
inline constexpr i16 GAMMA = -32;

// The cached power whose binary exponent lies in [alpha, gamma] (a window at
// least 27 wide, the table's spacing); returns (k, 10^k).
struct KPow {
  i16 k;
  diy_float::Fp pow;
};
ORVA_EXPORT KPow cached_power(i16 alpha, i16 gamma);

// The largest power of ten not above x (x > 0): its exponent and value.
struct Pow10 {
  u8 kappa;
  u32 ten_kappa;
};
ORVA_EXPORT Pow10 max_pow10_no_more_than(u32 x);

ORVA_EXPORT Option<DigitsExp> format_shortest_opt(const decoder::Decoded& d, MutBytes buf);
ORVA_EXPORT Option<DigitsExp> format_exact_opt(const decoder::Decoded& d, MutBytes buf, i16 limit);

ORVA_EXPORT DigitsExp format_shortest(const decoder::Decoded& d, MutBytes buf);
ORVA_EXPORT DigitsExp format_exact(const decoder::Decoded& d, MutBytes buf, i16 limit);

}  // namespace orva::num::imp::flt2dec::strategy::grisu

// A hand-rolled binary float with a 64-bit mantissa: the working number of the
// 64-bit digit generator. Value f * 2^e; nothing is implicit.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>

namespace orva::num::imp::diy_float {

// The equality-assertion panic of `Fp::normalize_to`: "assertion `left ==
// right` failed" with the shifted-back and the original mantissa.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void normalize_to_lost_bits(u64 left, u64 right,
                                                                const panic::Location& loc);

struct Fp {
  u64 f;
  i16 e;

  // The upper 64 bits of the 128-bit product, rounded to nearest.
  constexpr Fp mul(Fp other) const {
    const u128 p = static_cast<u128>(f) * other.f + (static_cast<u128>(1) << 63);
    return Fp{static_cast<u64>(p >> 64), static_cast<i16>(e + other.e + 64)};
  }

  // Shifts the mantissa left until its top bit is set. f must not be 0.
  constexpr Fp normalize() const {
    const int shift = __builtin_clzll(f);
    return Fp{f << shift, static_cast<i16>(e - shift)};
  }

  // Shifts the mantissa left so that the exponent becomes `to`; a right shift
  // or a lost bit is a broken caller.
  Fp normalize_to(i16 to) const {
    const int edelta = e - to;
    if (edelta < 0) panicking::panic("assertion failed: edelta >= 0", ORVA_LOCATION());
    const u64 shifted = edelta >= 64 ? 0 : f << edelta;
    const u64 back = edelta >= 64 ? 0 : shifted >> edelta;
    if (back != f) normalize_to_lost_bits(back, f, ORVA_LOCATION());
    return Fp{shifted, to};
  }
};
static_assert(sizeof(Fp) == 16);

}  // namespace orva::num::imp::diy_float

// The Eisel-Lemire step: a decimal w * 10^q to the nearest float, decided
// with one or two 64x64 multiplications against the power-of-five table.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>

namespace orva::num::imp::dec2flt {

// A float's fields before packing: mantissa without the hidden bit and
// biased exponent. A negative exponent means the step could not decide.
struct BiasedFp {
  u64 f;
  i32 e;
  friend constexpr bool operator==(const BiasedFp& a, const BiasedFp& b) {
    return a.f == b.f && a.e == b.e;
  }
};

}  // namespace orva::num::imp::dec2flt

namespace orva::num::imp::dec2flt::lemire {

// For F = f16, float or double.
template <typename F>
ORVA_EXPORT BiasedFp compute_float(i64 q, u64 w);

}  // namespace orva::num::imp::dec2flt::lemire

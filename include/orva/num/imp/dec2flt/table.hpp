// The power-of-five table of the Eisel-Lemire float parser: for q from -342
// to 308 the upper 128 bits of 5^q (q >= 0) or of 2^k / 5^-q (q < 0), each as
// {high word, low word}.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>

namespace orva::num::imp::dec2flt::table {

inline constexpr i32 SMALLEST_POWER_OF_FIVE = -342;
inline constexpr i32 LARGEST_POWER_OF_FIVE = 308;
inline constexpr usize N_POWERS_OF_FIVE = usize(LARGEST_POWER_OF_FIVE - SMALLEST_POWER_OF_FIVE + 1);

ORVA_EXPORT extern const u64 POWER_OF_FIVE_128[N_POWERS_OF_FIVE][2];

}  // namespace orva::num::imp::dec2flt::table

// Big powers of ten for the big-integer generator, as 32-bit digits, least
// significant first (generated into tables.cpp).
#pragma once

#include <orva/config.hpp>

namespace orva::num::imp::flt2dec::strategy::dragon {

extern const u32 POW10TO16[2];
extern const u32 POW10TO32[4];
extern const u32 POW10TO64[7];
extern const u32 POW10TO128[14];
extern const u32 POW10TO256[27];

}  // namespace orva::num::imp::flt2dec::strategy::dragon

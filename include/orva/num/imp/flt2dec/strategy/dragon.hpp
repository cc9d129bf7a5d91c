// The big-integer digit generator (Steele and White's Dragon4 with fixed-size
// big integers): always correct, used when the 64-bit generator gives up.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/num/imp/bignum.hpp>
#include <orva/num/imp/flt2dec.hpp>

namespace orva::num::imp::flt2dec::strategy::dragon {

// x * 10^n for n < 512.
ORVA_EXPORT bignum::Big32x40& mul_pow10(bignum::Big32x40& x, usize n);

ORVA_EXPORT DigitsExp format_shortest(const decoder::Decoded& d, MutBytes buf);
ORVA_EXPORT DigitsExp format_exact(const decoder::Decoded& d, MutBytes buf, i16 limit);

}  // namespace orva::num::imp::flt2dec::strategy::dragon

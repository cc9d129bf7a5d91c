// Exact digits down to a decimal place from one integer product: for a value
// m * 2^e and p fraction digits (p <= 22), m * 10^p fits in 128 bits, and
// shifting it by e with round-half-even on the bits shifted out gives the
// correctly rounded digits directly.
//
// The digits and exponent are those of the big-integer generator for the same
// limit: every digit down to the limit (zeros included), the exponent one
// higher after a carry through nines, and no more digits than the buffer
// holds.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/num/imp/flt2dec.hpp>

namespace orva::num::imp::flt2dec::strategy::fixed {

// None outside its range: a limit above 0 or below -22 (scientific output
// passes no limit), a result of 10^19 or more or of more digits than the
// buffer holds, or one that rounds to zero.
ORVA_EXPORT Option<DigitsExp> format_exact_opt(const decoder::Decoded& d, MutBytes buf, i16 limit);

// With Grisu and its Dragon fallback where the product declines.
ORVA_EXPORT DigitsExp format_exact(const decoder::Decoded& d, MutBytes buf, i16 limit);

}  // namespace orva::num::imp::flt2dec::strategy::fixed

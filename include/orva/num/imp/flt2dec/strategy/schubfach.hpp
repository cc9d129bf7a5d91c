// The shortest digits from one scaling of the rounding interval (Giulietti's
// "The Schubfach way to render doubles", 2020): the interval's ends and the
// value are multiplied once by a 128-bit power of ten chosen so that the
// interval spans between 1 and 10 units, which leaves at most one candidate
// one digit shorter and two at full length to decide between.
//
// The digits are those of the big-integer generator: the fewest that stay in
// the interval (its ends included when the mantissa is even), the nearer of
// the two candidates of that length, and the upper one on an exact tie.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/num/imp/flt2dec.hpp>

namespace orva::num::imp::flt2dec::strategy::schubfach {

// None when the decoded value is not one a float produces, lies beyond the
// power table (below about 5e-293), or a product falls too close to a unit
// for its 128-bit precision to tell (never seen; kept for exactness).
ORVA_EXPORT Option<DigitsExp> format_shortest_opt(const decoder::Decoded& d, MutBytes buf);

// With the Grisu-then-Dragon generator where the fast path declines.
ORVA_EXPORT DigitsExp format_shortest(const decoder::Decoded& d, MutBytes buf);

}  // namespace orva::num::imp::flt2dec::strategy::schubfach

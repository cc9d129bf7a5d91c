// The big-decimal fallback of the float parser.
#pragma once

#include <orva/num/imp/dec2flt/lemire.hpp>
#include <orva/support/str.hpp>

namespace orva::num::imp::dec2flt::slow {

// The correctly rounded float of a text parse_number accepted (sign ignored).
template <typename F>
BiasedFp parse_long_mantissa(Bytes text);

}  // namespace orva::num::imp::dec2flt::slow

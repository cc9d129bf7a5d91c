// Decoding of the three binary interchange formats into sign, class and the
// scaled mantissa with its rounding interval.
#include <orva/num/imp/flt2dec/decoder.hpp>

#include "freestanding/num/imp/flt2dec/decode_bits.hpp"

namespace orva::num::imp::flt2dec::decoder {

SignedDecoded decode(double v) { return detail::decode_double(v); }
SignedDecoded decode(float v) { return detail::decode_float(v); }
SignedDecoded decode(_Float16 v) { return detail::decode_half(v); }

}  // namespace orva::num::imp::flt2dec::decoder

// The float grammar's decimal numbers, read into a 64-bit mantissa and a
// power of ten.
#include "freestanding/num/imp/dec2flt/number.hpp"

namespace orva::num::imp::dec2flt::parse {

Option<Number> parse_number(Bytes text) { return parse_number_inline(text); }

}  // namespace orva::num::imp::dec2flt::parse

// Splitting half, single and double precision values into sign, class and the
// scaled mantissa with its rounding interval that the digit generators take.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>

namespace orva::num::imp::flt2dec::decoder {

// mant * 2^exp. Every decimal strictly between (mant - minus) * 2^exp and
// (mant + plus) * 2^exp reads back as the same float, and the two bounds as
// well when `inclusive` (the float's mantissa is even, so round-half-even
// lands on it).
struct Decoded {
  u64 mant;
  u64 minus;
  u64 plus;
  i16 exp;
  bool inclusive;
};
static_assert(sizeof(Decoded) == 32 && offsetof(Decoded, exp) == 24 &&
              offsetof(Decoded, inclusive) == 26);

enum class FullDecodedKind : u8 { Nan = 0, Infinite = 1, Zero = 2, Finite = 3 };

// The class of a value; `finite` is meaningful for Finite only.
struct FullDecoded {
  FullDecodedKind kind;
  Decoded finite;
};

// The sign bit and the class. NaN carries its sign bit like any value; the
// formatter never prints it.
struct SignedDecoded {
  bool negative;
  FullDecoded full;
};

ORVA_EXPORT SignedDecoded decode(double v);
ORVA_EXPORT SignedDecoded decode(float v);
ORVA_EXPORT SignedDecoded decode(_Float16 v);

}  // namespace orva::num::imp::flt2dec::decoder

namespace orva::num::imp::flt2dec {
using DecodedFloat = decoder::Decoded;
}  // namespace orva::num::imp::flt2dec

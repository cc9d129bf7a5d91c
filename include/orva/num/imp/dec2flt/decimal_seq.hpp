// An arbitrary-precision decimal for the float parser's last resort: up to
// 768 significant digits (enough to decide any double), the position of the
// decimal point, and whether non-zero digits were dropped.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/str.hpp>

namespace orva::num::imp::dec2flt::decimal_seq {

struct DecimalSeq {
  static constexpr usize MAX_DIGITS = 768;
  // Beyond this the value is zero or infinite for every float type.
  static constexpr i32 DECIMAL_POINT_RANGE = 2047;

  // Significant digits held; no trailing zeros.
  usize digit_count;
  // The value is 0.d1d2d3... * 10^decimal_point.
  i32 decimal_point;
  bool truncated;
  u8 digits[MAX_DIGITS];

  // Multiplies by 2^shift, shift at most 60.
  ORVA_EXPORT void left_shift(usize shift);
  // Divides by 2^shift, shift at most 60.
  ORVA_EXPORT void right_shift(usize shift);
  // The integer part rounded half to even (a half rounds up when digits were
  // truncated); all ones when it does not fit 64 bits.
  ORVA_EXPORT u64 round() const;
};
static_assert(offsetof(DecimalSeq, digit_count) == 0 && offsetof(DecimalSeq, decimal_point) == 8 &&
              offsetof(DecimalSeq, truncated) == 12 && offsetof(DecimalSeq, digits) == 13);

// The decimal number of a text that parse_number accepted (optional sign
// ignored).
ORVA_EXPORT DecimalSeq parse_decimal_seq(Bytes text);

}  // namespace orva::num::imp::dec2flt::decimal_seq

// The decimal number of a float text: up to 19 significant digits in a
// 64-bit mantissa and a power of ten.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::num::imp::dec2flt::parse {

struct Number {
  i64 exponent;
  u64 mantissa;
  bool negative;
  // More than 19 significant digits were present: the mantissa holds only
  // the leading ones, so the value lies in [mantissa, mantissa + 1) * 10^exponent.
  bool excess_digits;

  friend constexpr bool operator==(const Number& a, const Number& b) {
    return a.exponent == b.exponent && a.mantissa == b.mantissa && a.negative == b.negative &&
           a.excess_digits == b.excess_digits;
  }
};
static_assert(sizeof(Number) == 24);

// An optional sign, digits with an optional point (at least one digit), an
// optional exponent with at least one digit; the whole text, or nothing.
ORVA_EXPORT Option<Number> parse_number(Bytes text);

}  // namespace orva::num::imp::dec2flt::parse

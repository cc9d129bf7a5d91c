// Display, Debug, LowerExp and UpperExp of half, single and double precision
// values, and the four layouts they are built from:
//
//   display            shortest digits that read back, plain decimal: 0.1, 1e21 as
//   1000000000000000000000 display {:.p}      correctly rounded (half to even on the binary value)
//   to p fraction digits debug              as display with at least one fraction digit, but
//   scientific for
//                      |x| >= 1e16 and 0 < |x| < 1e-4 (the thresholds in the value's own type)
//   {:e} {:E}          shortest digits in scientific form: 1.2345e3; {:.p} gives p + 1 digits
//
// NaN prints "NaN" without any sign; infinities "inf" and "-inf"; -0.0 keeps
// its sign. The `+` flag adds "+" to non-negative values; width, fill,
// alignment and the `0` flag apply through `Formatter::pad_formatted_parts`.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/num/imp/flt2dec.hpp>

namespace orva::fmt::float_ {

using ::orva::num::imp::flt2dec::Sign;

// Plain decimal with exactly `precision` fraction digits.
ORVA_EXPORT Result float_to_decimal_common_exact(Formatter& f, double v, Sign sign,
                                                 usize precision);
ORVA_EXPORT Result float_to_decimal_common_exact(Formatter& f, float v, Sign sign, usize precision);
ORVA_EXPORT Result float_to_decimal_common_exact(Formatter& f, _Float16 v, Sign sign,
                                                 usize precision);

// Plain decimal of the shortest digits, with at least `min_precision`
// fraction digits (0 or 1).
ORVA_EXPORT Result float_to_decimal_common_shortest(Formatter& f, double v, Sign sign,
                                                    usize min_precision);
ORVA_EXPORT Result float_to_decimal_common_shortest(Formatter& f, float v, Sign sign,
                                                    usize min_precision);
ORVA_EXPORT Result float_to_decimal_common_shortest(Formatter& f, _Float16 v, Sign sign,
                                                    usize min_precision);

// Scientific with `ndigits` significant digits (at least 1).
ORVA_EXPORT Result float_to_exponential_common_exact(Formatter& f, double v, Sign sign,
                                                     usize ndigits, bool upper);
ORVA_EXPORT Result float_to_exponential_common_exact(Formatter& f, float v, Sign sign,
                                                     usize ndigits, bool upper);
ORVA_EXPORT Result float_to_exponential_common_exact(Formatter& f, _Float16 v, Sign sign,
                                                     usize ndigits, bool upper);

// Scientific of the shortest digits.
ORVA_EXPORT Result float_to_exponential_common_shortest(Formatter& f, double v, Sign sign,
                                                        bool upper);
ORVA_EXPORT Result float_to_exponential_common_shortest(Formatter& f, float v, Sign sign,
                                                        bool upper);
ORVA_EXPORT Result float_to_exponential_common_shortest(Formatter& f, _Float16 v, Sign sign,
                                                        bool upper);

}  // namespace orva::fmt::float_

namespace orva::fmt {

#define ORVA_FMT_FLOAT_TRAITS(T)                             \
  template <>                                                \
  struct Display<T> {                                        \
    ORVA_EXPORT static Result fmt(const T& v, Formatter& f); \
  };                                                         \
  template <>                                                \
  struct Debug<T> {                                          \
    ORVA_EXPORT static Result fmt(const T& v, Formatter& f); \
  };                                                         \
  template <>                                                \
  struct LowerExp<T> {                                       \
    ORVA_EXPORT static Result fmt(const T& v, Formatter& f); \
  };                                                         \
  template <>                                                \
  struct UpperExp<T> {                                       \
    ORVA_EXPORT static Result fmt(const T& v, Formatter& f); \
  };
ORVA_FMT_FLOAT_TRAITS(double)
ORVA_FMT_FLOAT_TRAITS(float)
ORVA_FMT_FLOAT_TRAITS(_Float16)
#undef ORVA_FMT_FLOAT_TRAITS

}  // namespace orva::fmt

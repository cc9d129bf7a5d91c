// Error values of the number conversions.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>

namespace orva::num::error {

// A checked integer conversion went out of range. No content beyond its one
// byte.
struct TryFromIntError {
  u8 private_ = 0;
};
static_assert(sizeof(TryFromIntError) == 1);

inline constexpr Str TRY_FROM_INT_ERROR_DISPLAY = "out of range integral type conversion attempted";

}  // namespace orva::num::error

namespace orva::fmt {
// "out of range integral type conversion attempted", padded.
template <>
struct Display<::orva::num::error::TryFromIntError> {
  ORVA_EXPORT static Result fmt(const ::orva::num::error::TryFromIntError& e, Formatter& f);
};
// The tuple form with a unit value: TryFromIntError(()).
template <>
struct Debug<::orva::num::error::TryFromIntError> {
  ORVA_EXPORT static Result fmt(const ::orva::num::error::TryFromIntError& e, Formatter& f);
};
}  // namespace orva::fmt

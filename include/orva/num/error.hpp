// Error values of the number conversions.
// Layer: freestanding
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

// Why integer parsing failed; one byte, values fixed.
enum class IntErrorKind : u8 {
  Empty = 0,
  InvalidDigit = 1,
  PosOverflow = 2,
  NegOverflow = 3,
  Zero = 4,
  NotAPowerOfTwo = 5,
};

struct ParseIntError {
  IntErrorKind kind;
  friend constexpr bool operator==(ParseIntError a, ParseIntError b) { return a.kind == b.kind; }
};
static_assert(sizeof(ParseIntError) == 1);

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
// The fixed text of the kind, padded.
template <>
struct Display<::orva::num::error::ParseIntError> {
  ORVA_EXPORT static Result fmt(const ::orva::num::error::ParseIntError& e, Formatter& f);
};
// ParseIntError { kind: InvalidDigit }
template <>
struct Debug<::orva::num::error::ParseIntError> {
  ORVA_EXPORT static Result fmt(const ::orva::num::error::ParseIntError& e, Formatter& f);
};
// The kind's name: Empty, InvalidDigit, ...
template <>
struct Debug<::orva::num::error::IntErrorKind> {
  ORVA_EXPORT static Result fmt(const ::orva::num::error::IntErrorKind& k, Formatter& f);
};
}  // namespace orva::fmt

namespace orva::num {
using error::IntErrorKind;
using error::ParseIntError;
using error::TryFromIntError;
}  // namespace orva::num

// Text to values: integers of every width in a radix from 2 to 36, the
// non-zero integers, and half-, single- and double-precision floats from
// decimal text, correctly rounded.
//
//   auto r = orva::num::from_str<i32>("-17");          // Result<i32, ParseIntError>
//   auto h = orva::num::from_str_radix<u64>("ff", 16);
//   auto d = orva::num::from_str<double>("2.5e-3");    // Result<double, ParseFloatError>
//
// The templates are instantiated in the library for u8..u128, i8..i128, f16,
// float and double (and bool: "true" or "false"); other types do not link.
// Layer: freestanding
#pragma once

#include <type_traits>

#include <orva/config.hpp>
#include <orva/num/error.hpp>
#include <orva/num/float_parse.hpp>
#include <orva/num/nonzero.hpp>
#include <orva/panic/location.hpp>
#include <orva/str/error.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva {
// The language's half-precision float, passed in xmm registers like float.
using f16 = _Float16;
}  // namespace orva

namespace orva::num {

namespace detail {
template <typename T>
inline constexpr bool is_float =
    std::is_same_v<T, f16> || std::is_same_v<T, float> || std::is_same_v<T, double>;
template <typename T>
using parse_error_t =
    std::conditional_t<std::is_same_v<T, bool>, str::ParseBoolError,
                       std::conditional_t<is_float<T>, ParseFloatError, ParseIntError>>;
}  // namespace detail

// "from_ascii_radix: radix must lie in the range `[2, 36]` - found {radix}".
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void from_ascii_radix_panic(u32 radix,
                                                                const panic::Location& loc);

// An optional sign ("-" only for signed types) and at least one digit of the
// radix (letters of either case for 10 and up). A radix outside 2..36 panics.
template <typename T>
ORVA_EXPORT Result<T, ParseIntError> from_ascii_radix(Bytes src, u32 radix);

template <typename T>
inline Result<T, ParseIntError> from_str_radix(Str src, u32 radix) {
  return from_ascii_radix<T>(src.bytes(), radix);
}

}  // namespace orva::num

namespace orva::num::imp::dec2flt {
// The decimal float grammar (with inf, infinity and nan in any case) for
// F = f16, float or double, correctly rounded.
template <typename F>
ORVA_EXPORT Result<F, ParseFloatError> dec2flt(Bytes src);
}  // namespace orva::num::imp::dec2flt

namespace orva::str {
// "true" or "false", exactly.
ORVA_EXPORT Result<bool, ParseBoolError> parse_bool(Str s);
}  // namespace orva::str

namespace orva::num {

// Radix 10 for integers; the decimal float grammar for f16, float and
// double; "true" or "false" for bool.
template <typename T>
inline Result<T, detail::parse_error_t<T>> from_str(Str src) {
  if constexpr (std::is_same_v<T, bool>)
    return str::parse_bool(src);
  else if constexpr (detail::is_float<T>)
    return imp::dec2flt::dec2flt<T>(src.bytes());
  else
    return from_ascii_radix<T>(src.bytes(), 10);
}

template <typename T>
inline Result<T, detail::parse_error_t<T>> from_ascii(Bytes src) {
  return from_str<T>(Str::from_utf8_unchecked(src));
}

// Parses as T, then refuses 0 with `Zero`.
template <typename T>
ORVA_EXPORT Result<NonZero<T>, ParseIntError> nonzero_from_str(Str src);

}  // namespace orva::num

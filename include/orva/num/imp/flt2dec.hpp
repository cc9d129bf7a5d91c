// Floating-point to decimal conversion: digit strings from the strategies
// (shortest or exact, see strategy/grisu.hpp and strategy/dragon.hpp) laid out
// as decimal or scientific parts for `Formatter::pad_formatted_parts`.
//
// A digit string d1..dn with exponent k stands for 0.d1..dn * 10^k; d1 is
// never '0'.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/num/imp/flt2dec/decoder.hpp>
#include <orva/num/imp/fmt.hpp>
#include <orva/support/option.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>

namespace orva::num::imp::flt2dec {

// The most significant digits a shortest double can need.
inline constexpr usize MAX_SIG_DIGITS = 17;

// Digits written into a caller's buffer and their decimal exponent.
struct DigitsExp {
  Bytes digits;
  i16 exp;
};

// Digit generators, as taken by the to_*_str layouts.
using FormatShortest = DigitsExp (*)(const decoder::Decoded& d, MutBytes buf);
using FormatExact = DigitsExp (*)(const decoder::Decoded& d, MutBytes buf, i16 limit);

enum class Sign : u8 {
  Minus = 0,      // "-" for negative values only
  MinusPlus = 1,  // "+" for the others too
};

// "" for NaN whatever its sign bit, "-" when negative (-0 too), "+" under
// MinusPlus, else "".
ORVA_EXPORT Str determine_sign(Sign sign, const decoder::FullDecoded& full, bool negative);

// Increments a digit string by one unit of its last digit. When every digit
// was '9' the string becomes "10..0" (one '0' short) and the digit that would
// follow is returned: '0', or '1' for an empty string.
ORVA_EXPORT Option<u8> round_up(MutBytes digits);

// The exact strategies' final rounding: the first `len` digits of buf round
// up; when every one was '9' the exponent grows, and the digit that follows
// is appended if the limit still admits a digit there and buf has room.
inline DigitsExp round_up_with_carry(MutBytes buf, usize len, i16 exp, i16 limit) {
  const Option<u8> carry = round_up(buf.first(len));
  if (carry.is_some()) {
    ++exp;
    if (exp > limit && len < buf.len) buf[len++] = *carry;
  }
  return DigitsExp{Bytes(buf.ptr, len), exp};
}

// Parts of 0.<digits> * 10^exp in plain decimal with at least `frac_digits`
// fraction digits (zeros added as parts). Needs 4 parts.
ORVA_EXPORT Slice<const fmt::Part> digits_to_dec_str(Bytes digits, i16 exp, usize frac_digits,
                                                     Slice<fmt::Part> parts);
// Parts of d1[.d2..dn]e(exp-1) with at least `frac_digits` fraction digits.
// Needs 6 parts.
ORVA_EXPORT Slice<const fmt::Part> digits_to_exp_str(Bytes digits, i16 exp, usize frac_digits,
                                                     bool upper, Slice<fmt::Part> parts);

// Upper bound on the significant digits the exact binary value can have:
// 21 + ((exp < 0 ? -12 : 5) * exp >> 4).
ORVA_EXPORT usize estimate_max_buf_len(i16 exp);

// Whole layouts. `buf` holds the digits (at least MAX_SIG_DIGITS bytes for the
// shortest forms); `parts` at least 4 (decimal) or 6 (exponential) entries.
ORVA_EXPORT fmt::Formatted to_shortest_str(FormatShortest format_shortest,
                                           const decoder::SignedDecoded& v, Sign sign,
                                           usize frac_digits, MutBytes buf, Slice<fmt::Part> parts);
ORVA_EXPORT fmt::Formatted to_shortest_exp_str(FormatShortest format_shortest,
                                               const decoder::SignedDecoded& v, Sign sign,
                                               bool upper, MutBytes buf, Slice<fmt::Part> parts);
// `ndigits` significant digits (at least 1).
ORVA_EXPORT fmt::Formatted to_exact_exp_str(FormatExact format_exact,
                                            const decoder::SignedDecoded& v, Sign sign,
                                            usize ndigits, bool upper, MutBytes buf,
                                            Slice<fmt::Part> parts);
ORVA_EXPORT fmt::Formatted to_exact_fixed_str(FormatExact format_exact,
                                              const decoder::SignedDecoded& v, Sign sign,
                                              usize frac_digits, MutBytes buf,
                                              Slice<fmt::Part> parts);

}  // namespace orva::num::imp::flt2dec

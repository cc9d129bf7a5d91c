// The decimal reader of float texts, inlined into the float parser; the
// exported parse_number wraps it.
#pragma once

#include <orva/num/imp/dec2flt/parse.hpp>

#include "freestanding/num/imp/dec2flt/digits.hpp"

namespace orva::num::imp::dec2flt::parse {

namespace {

constexpr u64 MIN_19DIGIT_INT = 100'0000'0000'0000'0000ull;  // 10^18

// Digits into `m` (wrapping: the caller decides later whether too many were
// read); returns the end of the run.
ORVA_INLINE const u8* read_digits(const u8* p, const u8* end, u64& m) {
  while (end - p >= 8) {
    const u64 v = load_unaligned<u64>(p);
    if (!is_8digits(v)) break;
    m = m * 100000000ull + parse_8digits(v);
    p += 8;
  }
  while (p < end && is_digit(*p)) {
    m = m * 10 + u64(*p - '0');
    ++p;
  }
  return p;
}

// At most enough digits to bring `m` to 10^18 or more (19 in all).
ORVA_INLINE const u8* read_19digits(const u8* p, const u8* end, u64& m) {
  while (p < end && m < MIN_19DIGIT_INT && is_digit(*p)) {
    m = m * 10 + u64(*p - '0');
    ++p;
  }
  return p;
}

}  // namespace

ORVA_INLINE Option<Number> parse_number_inline(Bytes text) {
  const u8* p = text.ptr;
  const u8* const end = text.ptr + text.len;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const u8* const start = p;

  u64 mantissa = 0;
  p = read_digits(p, end, mantissa);
  const u8* const int_end = p;
  i64 n_digits = p - start;

  i64 exponent = 0;
  if (p < end && *p == '.') {
    ++p;
    const u8* const frac = p;
    p = read_digits(p, end, mantissa);
    const i64 n_after_dot = p - frac;
    exponent = -n_after_dot;
    n_digits += n_after_dot;
  }
  if (n_digits == 0) return None;

  i64 exp_number = 0;
  if (p < end && (*p | 0x20) == 'e') {
    ++p;
    bool exp_negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
      exp_negative = *p == '-';
      ++p;
    }
    if (p == end || !is_digit(*p)) return None;
    // Saturates: 65536 already under- or overflows every float even after
    // the 10^-(number of digits) of a text of any practical length.
    while (p < end && is_digit(*p)) {
      if (exp_number < 0x10000) exp_number = 10 * exp_number + (*p - '0');
      ++p;
    }
    if (exp_negative) exp_number = -exp_number;
    exponent += exp_number;
  }
  if (p != end) return None;

  if (n_digits <= 19) return Number{exponent, mantissa, negative, false};

  // Leading zeros (and the point) do not count as significant digits.
  n_digits -= 19;
  for (const u8* q = start; q < end && (*q == '0' || *q == '.'); ++q)
    if (*q == '0') --n_digits;
  if (n_digits <= 0) return Number{exponent, mantissa, negative, false};

  // Keep only the first 19 or so digits; the rest only tell that the value
  // lies above the truncated mantissa.
  mantissa = 0;
  const u8* q = read_19digits(start, int_end, mantissa);
  if (mantissa >= MIN_19DIGIT_INT) {
    exponent = int_end - q;
  } else {
    // The integer part ran out first: carry on into the fraction.
    const u8* const frac = int_end + 1;
    q = read_19digits(frac, end, mantissa);
    exponent = -(q - frac);
  }
  exponent += exp_number;
  return Number{exponent, mantissa, negative, true};
}

}  // namespace orva::num::imp::dec2flt::parse

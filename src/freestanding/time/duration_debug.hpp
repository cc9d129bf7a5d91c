// The human-readable rendering of a Duration: unit chosen by magnitude,
// fractional digits up to the precision, ties rounded to even, and padding
// computed from the natural width. Kept apart from the formatter so the
// digit logic is independent of the sink.
#pragma once

#include <orva/config.hpp>
#include <orva/support/str.hpp>
#include <orva/time/duration.hpp>

namespace orva::time::detail {

struct DebugRequest {
  bool plus;
  bool has_precision;
  u16 precision;
  bool has_width;
  u16 width;
  u32 fill;
  u8 align;  // 0 left, 1 right, 2 center, 3 unspecified
};

struct DebugParts {
  u64 integer;
  bool integer_overflow;  // the integer part rounded past u64::MAX
  char digits[9];
  usize pos;  // digits written before rounding
  usize end;  // digits shown
  Str unit;
  usize unit_chars;
};

// Splits d into a whole count of its unit and a remainder in nanoseconds; divisor is the weight of
// the next fractional digit. For 1,500,000 ns the integer is 1, frac 500,000 and divisor 100,000,
// so the first digit is 5. The unit is fixed before rounding: 999.6 ms at precision 0 becomes
// 1000ms.
inline DebugParts debug_parts(Duration d, const DebugRequest& rq) {
  DebugParts p{};
  u64 integer;
  u32 frac;
  u32 divisor;
  if (d.secs > 0) {
    integer = d.secs, frac = d.nanos, divisor = 100'000'000, p.unit = "s", p.unit_chars = 1;
  } else if (d.nanos >= NANOS_PER_MILLI) {
    integer = d.nanos / NANOS_PER_MILLI, frac = d.nanos % NANOS_PER_MILLI, divisor = 100'000;
    p.unit = "ms", p.unit_chars = 2;
  } else if (d.nanos >= NANOS_PER_MICRO) {
    integer = d.nanos / NANOS_PER_MICRO, frac = d.nanos % NANOS_PER_MICRO, divisor = 100;
    // The micro sign is two bytes in UTF-8 but one character, so the width arithmetic needs
    // unit_chars.
    p.unit = "\xC2\xB5s", p.unit_chars = 2;
  } else {
    integer = d.nanos, frac = 0, divisor = 1, p.unit = "ns", p.unit_chars = 2;
  }
  for (char& c : p.digits) c = '0';
  // Nanoseconds give at most nine fractional digits; the writer adds zeros for a higher precision.
  usize limit = rq.has_precision ? (rq.precision < 9 ? rq.precision : 9) : 9;
  usize pos = 0;
  while (frac > 0 && pos < limit) {
    p.digits[pos] = static_cast<char>('0' + frac / divisor);
    frac %= divisor;
    divisor /= 10;
    ++pos;
  }
  bool overflow = false;
  // divisor now sits one place below the last digit written, so divisor * 5 is half a unit of that
  // digit. At precision 0, 2.5 s stays 2 and 3.5 s becomes 4. The frac > 0 test matters because
  // divisor may have reached 0, which would look like a tie.
  if (frac > 0 && frac >= divisor * 5) {
    bool up;
    if (frac > divisor * 5) {
      up = true;
    } else if (pos > 0) {
      up = ((p.digits[pos - 1] - '0') & 1) != 0;
    } else {
      up = (integer & 1) != 0;
    }
    if (up) {
      bool carry = true;
      // 1.96 s at precision 1 turns the 9 into 0 and carries into the integer, giving 2.0.
      for (usize i = pos; carry && i > 0; --i) {
        if (p.digits[i - 1] == '9') {
          p.digits[i - 1] = '0';
        } else {
          ++p.digits[i - 1];
          carry = false;
        }
      }
      if (carry) {
        if (integer == UINT64_MAX)
          overflow = true;
        else
          ++integer;
      }
    }
  }
  p.integer = integer;
  p.integer_overflow = overflow;
  p.pos = pos;
  // Without a precision, only digits up to the last nonzero one are shown.
  p.end = rq.has_precision ? limit : pos;
  return p;
}

inline usize decimal_digits(u64 v) {
  usize n = 1;
  while (v >= 10) v /= 10, ++n;
  return n;
}

// Out provides bool write_str(Str) and bool write_char(u32); false is failure.
template <typename Out>
bool write_debug_unpadded(Out& out, const DebugParts& p, const DebugRequest& rq) {
  if (rq.plus && !out.write_str("+")) return false;
  char ibuf[20];
  usize n;
  if (p.integer_overflow) {
    static constexpr char OVERFLOW[] = "18446744073709551616";
    if (!out.write_str(Str(OVERFLOW, 20))) return false;
  } else {
    n = 0;
    u64 v = p.integer;
    char tmp[20];
    // Digits come out lowest first and are reversed below; do-while makes zero print one digit, as
    // decimal_digits counts it.
    do tmp[n++] = static_cast<char>('0' + v % 10), v /= 10;
    while (v);
    for (usize i = 0; i < n; ++i) ibuf[i] = tmp[n - 1 - i];
    if (!out.write_str(Str(ibuf, n))) return false;
  }
  if (p.end > 0) {
    if (!out.write_str(".")) return false;
    if (!out.write_str(Str(p.digits, p.end))) return false;
    if (rq.has_precision && rq.precision > p.end) {
      static constexpr char ZEROS[] =
          "0000000000000000000000000000000000000000000000000000000000000000";
      usize left = rq.precision - p.end;
      while (left > 0) {
        usize k = left < 64 ? left : 64;
        if (!out.write_str(Str(ZEROS, k))) return false;
        left -= k;
      }
    }
  }
  return out.write_str(p.unit);
}

template <typename Out>
bool write_debug(Out& out, Duration d, const DebugRequest& rq) {
  DebugParts p = debug_parts(d, rq);
  if (!rq.has_width) return write_debug_unpadded(out, p, rq);
  // Counts characters, not bytes, and must agree with what write_debug_unpadded emits or the
  // padding is off.
  usize natural =
      (rq.plus ? 1 : 0) + p.unit_chars + (p.integer_overflow ? 20 : decimal_digits(p.integer));
  if (p.end > 0) natural += 1 + (rq.has_precision ? rq.precision : p.pos);
  if (rq.width <= natural) return write_debug_unpadded(out, p, rq);
  usize pad = rq.width - natural;
  // Centering puts the odd character after the text: a pad of 5 gives 2 before and 3 after. Left
  // and unspecified pad only after.
  usize before = rq.align == 1 ? pad : rq.align == 2 ? pad / 2 : 0;
  for (usize i = 0; i < before; ++i)
    if (!out.write_char(rq.fill)) return false;
  if (!write_debug_unpadded(out, p, rq)) return false;
  for (usize i = before; i < pad; ++i)
    if (!out.write_char(rq.fill)) return false;
  return true;
}

}  // namespace orva::time::detail

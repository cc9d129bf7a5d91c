// Layout of digit strings as decimal or scientific parts. Runs of zeros are
// never materialised: they stay `Part::Zeroes` counts.
#include <orva/num/imp/flt2dec.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>

namespace orva::num::imp::flt2dec {

using decoder::FullDecodedKind;
using fmt::Part;

namespace {

inline Part text(Str s) { return Part::make_text(Bytes(s.ptr, s.len)); }

inline void check_digits(Bytes digits) {
  if (digits.empty()) panicking::panic("assertion failed: !buf.is_empty()", ORVA_LOCATION());
  if (digits[0] <= '0') panicking::panic("assertion failed: buf[0] > b'0'", ORVA_LOCATION());
}

// The zero of a fixed layout: "0" or "0." and `frac_digits` zeros.
Slice<const Part> zero_fixed(usize frac_digits, Slice<Part> parts) {
  if (frac_digits == 0) {
    parts[0] = text("0");
    return Slice<const Part>(parts.ptr, 1);
  }
  parts[0] = text("0.");
  parts[1] = Part::make_zeroes(frac_digits);
  return Slice<const Part>(parts.ptr, 2);
}

}  // namespace

Str determine_sign(Sign sign, const decoder::FullDecoded& full, bool negative) {
  if (full.kind == FullDecodedKind::Nan) return Str("");
  if (negative) return Str("-");
  return sign == Sign::MinusPlus ? Str("+") : Str("");
}

Option<u8> round_up(MutBytes d) {
  usize i = d.len;
  while (i > 0 && d[i - 1] == '9') --i;
  if (i > 0) {
    // ..x99..9 becomes ..(x+1)00..0
    d[i - 1] = static_cast<u8>(d[i - 1] + 1);
    for (usize j = i; j < d.len; ++j) d[j] = '0';
    return None;
  }
  if (d.len > 0) {
    // 99..9 becomes 100..0 with one more digit to place
    d[0] = '1';
    for (usize j = 1; j < d.len; ++j) d[j] = '0';
    return u8{'0'};
  }
  return u8{'1'};
}

Slice<const Part> digits_to_dec_str(Bytes buf, i16 exp, usize frac_digits, Slice<Part> parts) {
  check_digits(buf);
  if (parts.len < 4) panicking::panic("assertion failed: parts.len() >= 4", ORVA_LOCATION());
  const usize n = buf.len;
  usize np;
  if (exp <= 0) {
    // 0.00ddd[000]
    const usize minus_exp = static_cast<usize>(-static_cast<i32>(exp));
    parts[0] = text("0.");
    parts[1] = Part::make_zeroes(minus_exp);
    parts[2] = Part::make_text(buf);
    np = 3;
    if (frac_digits > n && frac_digits - n > minus_exp)
      parts[np++] = Part::make_zeroes(frac_digits - n - minus_exp);
  } else {
    const usize e = static_cast<usize>(exp);
    if (e < n) {
      // dd.ddd[000]
      parts[0] = Part::make_text(buf.first(e));
      parts[1] = text(".");
      parts[2] = Part::make_text(buf.from(e));
      np = 3;
      if (frac_digits > n - e) parts[np++] = Part::make_zeroes(frac_digits - (n - e));
    } else {
      // ddd000[.000]
      parts[0] = Part::make_text(buf);
      parts[1] = Part::make_zeroes(e - n);
      np = 2;
      if (frac_digits > 0) {
        parts[np++] = text(".");
        parts[np++] = Part::make_zeroes(frac_digits);
      }
    }
  }
  return Slice<const Part>(parts.ptr, np);
}

Slice<const Part> digits_to_exp_str(Bytes buf, i16 exp, usize frac_digits, bool upper,
                                    Slice<Part> parts) {
  check_digits(buf);
  if (parts.len < 6) panicking::panic("assertion failed: parts.len() >= 6", ORVA_LOCATION());
  const usize n = buf.len;
  usize np = 0;
  parts[np++] = Part::make_text(buf.first(1));
  if (n > 1 || frac_digits > 0) {
    parts[np++] = text(".");
    parts[np++] = Part::make_text(buf.from(1));
    if (frac_digits > n - 1) parts[np++] = Part::make_zeroes(frac_digits - (n - 1));
  }
  // 0.d1..dn * 10^exp is d1.d2..dn * 10^(exp - 1)
  const i32 e = static_cast<i32>(exp) - 1;
  if (e < 0) {
    parts[np++] = text(upper ? "E-" : "e-");
    parts[np++] = Part::make_number(static_cast<u16>(-e));
  } else {
    parts[np++] = text(upper ? "E" : "e");
    parts[np++] = Part::make_number(static_cast<u16>(e));
  }
  return Slice<const Part>(parts.ptr, np);
}

// NaN and the infinities read the same in every layout.
static Slice<const Part> non_finite(FullDecodedKind kind, Slice<Part> parts) {
  parts[0] = text(kind == FullDecodedKind::Nan ? "NaN" : "inf");
  return Slice<const Part>(parts.ptr, 1);
}

usize estimate_max_buf_len(i16 exp) {
  const i32 e = exp;
  return 21 + (static_cast<usize>((e < 0 ? -12 : 5) * e) >> 4);
}

fmt::Formatted to_shortest_str(FormatShortest format_shortest, const decoder::SignedDecoded& v,
                               Sign sign, usize frac_digits, MutBytes buf, Slice<Part> parts) {
  if (parts.len < 4) panicking::panic("assertion failed: parts.len() >= 4", ORVA_LOCATION());
  if (buf.len < MAX_SIG_DIGITS)
    panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS", ORVA_LOCATION());
  const Str s = determine_sign(sign, v.full, v.negative);
  switch (v.full.kind) {
    case FullDecodedKind::Nan:
    case FullDecodedKind::Infinite:
      return fmt::Formatted{s, non_finite(v.full.kind, parts)};
    case FullDecodedKind::Zero:
      return fmt::Formatted{s, zero_fixed(frac_digits, parts)};
    case FullDecodedKind::Finite:
      break;
  }
  const DigitsExp r = format_shortest(v.full.finite, buf);
  return fmt::Formatted{s, digits_to_dec_str(r.digits, r.exp, frac_digits, parts)};
}

fmt::Formatted to_shortest_exp_str(FormatShortest format_shortest, const decoder::SignedDecoded& v,
                                   Sign sign, bool upper, MutBytes buf, Slice<Part> parts) {
  if (parts.len < 6) panicking::panic("assertion failed: parts.len() >= 6", ORVA_LOCATION());
  if (buf.len < MAX_SIG_DIGITS)
    panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS", ORVA_LOCATION());
  const Str s = determine_sign(sign, v.full, v.negative);
  switch (v.full.kind) {
    case FullDecodedKind::Nan:
    case FullDecodedKind::Infinite:
      return fmt::Formatted{s, non_finite(v.full.kind, parts)};
    case FullDecodedKind::Zero:
      parts[0] = text(upper ? "0E0" : "0e0");
      return fmt::Formatted{s, Slice<const Part>(parts.ptr, 1)};
    case FullDecodedKind::Finite:
      break;
  }
  const DigitsExp r = format_shortest(v.full.finite, buf);
  return fmt::Formatted{s, digits_to_exp_str(r.digits, r.exp, 0, upper, parts)};
}

fmt::Formatted to_exact_exp_str(FormatExact format_exact, const decoder::SignedDecoded& v,
                                Sign sign, usize ndigits, bool upper, MutBytes buf,
                                Slice<Part> parts) {
  if (parts.len < 6) panicking::panic("assertion failed: parts.len() >= 6", ORVA_LOCATION());
  if (ndigits == 0) panicking::panic("assertion failed: ndigits > 0", ORVA_LOCATION());
  const Str s = determine_sign(sign, v.full, v.negative);
  switch (v.full.kind) {
    case FullDecodedKind::Nan:
    case FullDecodedKind::Infinite:
      return fmt::Formatted{s, non_finite(v.full.kind, parts)};
    case FullDecodedKind::Zero:
      if (ndigits > 1) {
        parts[0] = text("0.");
        parts[1] = Part::make_zeroes(ndigits - 1);
        parts[2] = text(upper ? "E0" : "e0");
        return fmt::Formatted{s, Slice<const Part>(parts.ptr, 3)};
      }
      parts[0] = text(upper ? "0E0" : "0e0");
      return fmt::Formatted{s, Slice<const Part>(parts.ptr, 1)};
    case FullDecodedKind::Finite:
      break;
  }
  // Digits past the exact value's last significant one are zeros: they are
  // added as parts, not generated.
  const usize maxlen = estimate_max_buf_len(v.full.finite.exp);
  const usize sig_digits = ndigits < maxlen ? ndigits : maxlen;
  if (buf.len < sig_digits)
    panicking::panic("assertion failed: buf.len() >= sig_digits", ORVA_LOCATION());
  const DigitsExp r = format_exact(v.full.finite, buf.first(sig_digits), INT16_MIN);
  return fmt::Formatted{s, digits_to_exp_str(r.digits, r.exp, ndigits - 1, upper, parts)};
}

fmt::Formatted to_exact_fixed_str(FormatExact format_exact, const decoder::SignedDecoded& v,
                                  Sign sign, usize frac_digits, MutBytes buf, Slice<Part> parts) {
  if (parts.len < 4) panicking::panic("assertion failed: parts.len() >= 4", ORVA_LOCATION());
  const Str s = determine_sign(sign, v.full, v.negative);
  switch (v.full.kind) {
    case FullDecodedKind::Nan:
    case FullDecodedKind::Infinite:
      return fmt::Formatted{s, non_finite(v.full.kind, parts)};
    case FullDecodedKind::Zero:
      return fmt::Formatted{s, zero_fixed(frac_digits, parts)};
    case FullDecodedKind::Finite:
      break;
  }
  const usize maxlen = estimate_max_buf_len(v.full.finite.exp);
  if (buf.len < maxlen) panicking::panic("assertion failed: buf.len() >= maxlen", ORVA_LOCATION());
  // A limit below every float's exponent stands for "no limit" when the
  // precision does not fit the exponent type.
  const i16 limit =
      frac_digits < 0x8000 ? static_cast<i16>(-static_cast<i32>(frac_digits)) : INT16_MIN;
  const DigitsExp r = format_exact(v.full.finite, buf.first(maxlen), limit);
  if (r.exp <= limit) {
    // Rounds to zero at this precision; the sign stays.
    return fmt::Formatted{s, zero_fixed(frac_digits, parts)};
  }
  return fmt::Formatted{s, digits_to_dec_str(r.digits, r.exp, frac_digits, parts)};
}

}  // namespace orva::num::imp::flt2dec

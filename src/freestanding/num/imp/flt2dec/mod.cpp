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

// Both layouts depend on this: a non-empty string makes `n - 1` safe, and a non-zero first digit
// means the exponent alone places the decimal point.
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

// The layouts' room for parts: 4 for plain decimal, 6 with an exponent.
template <usize N>
void check_parts(Slice<Part> parts) {
  static_assert(N == 4 || N == 6);
  if (parts.len < N)
    panicking::panic(N == 4 ? Str("assertion failed: parts.len() >= 4")
                            : Str("assertion failed: parts.len() >= 6"),
                     ORVA_LOCATION());
}

void check_shortest_buf(MutBytes buf) {
  if (buf.len < MAX_SIG_DIGITS)
    panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS", ORVA_LOCATION());
}

}  // namespace

// The NaN test comes first, so a NaN with its sign bit set still prints unsigned. Negative zero
// and negative infinity do keep their "-".
Str determine_sign(Sign sign, const decoder::FullDecoded& full, bool negative) {
  if (full.kind == FullDecodedKind::Nan) return Str("");
  if (negative) return Str("-");
  return sign == Sign::MinusPlus ? Str("+") : Str("");
}

// Adds one unit in the last place without changing the length: "1299" becomes "1300" and yields
// None. "999" becomes "100" and yields '0', so the caller must raise the exponent by one and may
// append that digit if it has another place to fill.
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
  // With no digits at all, rounding up leaves a single new leading '1'.
  return u8{'1'};
}

// Lays out 0.d1..dn * 10^exp. `frac_digits` is a minimum: it adds trailing zeros but never cuts
// digits, so rounding has to happen before this call. The result points into `parts`, which must
// outlive it.
Slice<const Part> digits_to_dec_str(Bytes buf, i16 exp, usize frac_digits, Slice<Part> parts) {
  check_digits(buf);
  check_parts<4>(parts);
  const usize n = buf.len;
  usize np;
  if (exp <= 0) {
    // 0.00ddd[000]
    const usize minus_exp = static_cast<usize>(-static_cast<i32>(exp));
    parts[0] = text("0.");
    parts[1] = Part::make_zeroes(minus_exp);
    parts[2] = Part::make_text(buf);
    np = 3;
    // Tests `frac_digits > n + minus_exp` in two steps so that nothing wraps in unsigned
    // arithmetic. "1234" with exp -2 and 8 places gives "0.", 2 zeros, "1234" and 8 - 4 - 2 = 2
    // more zeros: 0.00123400.
    if (frac_digits > n && frac_digits - n > minus_exp)
      parts[np++] = Part::make_zeroes(frac_digits - n - minus_exp);
  } else {
    const usize e = static_cast<usize>(exp);
    // The point falls strictly inside the digits, so both text parts are non-empty. "1234" with
    // exp 2 and 5 places gives "12", ".", "34" and 3 zeros.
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
      // The count is zero when `e == n`. "12" with exp 4 and 2 places gives "12", 2 zeros, "." and
      // 2 zeros: 1200.00.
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
  check_parts<6>(parts);
  const usize n = buf.len;
  usize np = 0;
  parts[np++] = Part::make_text(buf.first(1));
  // A lone digit with no places asked for gets no point, as in 1e0. If places are asked for, the
  // text after the point may be empty and the zeros follow it directly.
  if (n > 1 || frac_digits > 0) {
    parts[np++] = text(".");
    parts[np++] = Part::make_text(buf.from(1));
    if (frac_digits > n - 1) parts[np++] = Part::make_zeroes(frac_digits - (n - 1));
  }
  // 0.d1..dn * 10^exp is d1.d2..dn * 10^(exp - 1)
  const i32 e = static_cast<i32>(exp) - 1;
  // The sign goes into the text because the number part takes an unsigned value. Subtracting in
  // i32 keeps the lowest exponent from overflowing: -32768 becomes -32769, whose magnitude still
  // fits u16.
  if (e < 0) {
    parts[np++] = text(upper ? "E-" : "e-");
    parts[np++] = Part::make_number(static_cast<u16>(-e));
  } else {
    parts[np++] = text(upper ? "E" : "e");
    parts[np++] = Part::make_number(static_cast<u16>(e));
  }
  return Slice<const Part>(parts.ptr, np);
}

namespace {

// The values that need no digits: NaN and the infinities read the same in
// every layout, zero as `zero(parts)` lays it out. None for the others.
template <typename Zero>
Option<fmt::Formatted> without_digits(const decoder::SignedDecoded& v, Str sign, Slice<Part> parts,
                                      Zero zero) {
  // A returned value is the finished output; None tells the caller that `v.full.finite` must go
  // through a digit generator.
  switch (v.full.kind) {
    case FullDecodedKind::Nan:
    case FullDecodedKind::Infinite:
      parts[0] = text(v.full.kind == FullDecodedKind::Nan ? "NaN" : "inf");
      return fmt::Formatted{sign, Slice<const Part>(parts.ptr, 1)};
    case FullDecodedKind::Zero:
      return fmt::Formatted{sign, zero(parts)};
    case FullDecodedKind::Finite:
      break;
  }
  return None;
}

// "0e0" in the case asked for.
Slice<const Part> zero_exp(bool upper, Slice<Part> parts) {
  parts[0] = text(upper ? "0E0" : "0e0");
  return Slice<const Part>(parts.ptr, 1);
}

}  // namespace

usize estimate_max_buf_len(i16 exp) {
  const i32 e = exp;
  // Upper bound on the digits of mant * 2^exp. 21 covers any 64-bit mantissa. Each positive power
  // of two adds log10 2, about 0.301, digits, bounded by 5/16; each negative one adds log10 5,
  // about 0.699, bounded by 12/16. Both products are non-negative, so the cast is sound. For exp
  // -1074 this gives 21 + (12888 >> 4) = 826.
  return 21 + (static_cast<usize>((e < 0 ? -12 : 5) * e) >> 4);
}

fmt::Formatted to_shortest_str(FormatShortest format_shortest, const decoder::SignedDecoded& v,
                               Sign sign, usize frac_digits, MutBytes buf, Slice<Part> parts) {
  // Both size checks run before the value is looked at, so NaN, infinities and zero need the full
  // room as well.
  check_parts<4>(parts);
  check_shortest_buf(buf);
  const Str s = determine_sign(sign, v.full, v.negative);
  if (auto r =
          without_digits(v, s, parts, [&](Slice<Part> p) { return zero_fixed(frac_digits, p); }))
    return *r;
  const DigitsExp r = format_shortest(v.full.finite, buf);
  return fmt::Formatted{s, digits_to_dec_str(r.digits, r.exp, frac_digits, parts)};
}

fmt::Formatted to_shortest_exp_str(FormatShortest format_shortest, const decoder::SignedDecoded& v,
                                   Sign sign, bool upper, MutBytes buf, Slice<Part> parts) {
  check_parts<6>(parts);
  check_shortest_buf(buf);
  const Str s = determine_sign(sign, v.full, v.negative);
  if (auto r = without_digits(v, s, parts, [&](Slice<Part> p) { return zero_exp(upper, p); }))
    return *r;
  const DigitsExp r = format_shortest(v.full.finite, buf);
  // Zero places means no padding: just the shortest digits are shown.
  return fmt::Formatted{s, digits_to_exp_str(r.digits, r.exp, 0, upper, parts)};
}

fmt::Formatted to_exact_exp_str(FormatExact format_exact, const decoder::SignedDecoded& v,
                                Sign sign, usize ndigits, bool upper, MutBytes buf,
                                Slice<Part> parts) {
  check_parts<6>(parts);
  // Must precede the uses of `ndigits - 1` below, which would wrap to a huge zero count.
  if (ndigits == 0) panicking::panic("assertion failed: ndigits > 0", ORVA_LOCATION());
  const Str s = determine_sign(sign, v.full, v.negative);
  auto zero = [&](Slice<Part> p) {
    // One digit leaves nothing after the point, so the plain form is used; three digits give "0.",
    // 2 zeros and "e0".
    if (ndigits == 1) return zero_exp(upper, p);
    p[0] = text("0.");
    p[1] = Part::make_zeroes(ndigits - 1);
    p[2] = text(upper ? "E0" : "e0");
    return Slice<const Part>(p.ptr, 3);
  };
  if (auto r = without_digits(v, s, parts, zero)) return *r;
  // Digits past the exact value's last significant one are zeros: they are
  // added as parts, not generated.
  const usize maxlen = estimate_max_buf_len(v.full.finite.exp);
  // With exp 0 and 30 digits wanted, 21 are generated and the layout pads 29 - 20 = 9 zeros. The
  // buffer is checked against this smaller count, and only for finite values.
  const usize sig_digits = ndigits < maxlen ? ndigits : maxlen;
  if (buf.len < sig_digits)
    panicking::panic("assertion failed: buf.len() >= sig_digits", ORVA_LOCATION());
  // The lowest possible limit never binds, so the length of the slice passed in sets how many
  // digits are produced.
  const DigitsExp r = format_exact(v.full.finite, buf.first(sig_digits), INT16_MIN);
  return fmt::Formatted{s, digits_to_exp_str(r.digits, r.exp, ndigits - 1, upper, parts)};
}

fmt::Formatted to_exact_fixed_str(FormatExact format_exact, const decoder::SignedDecoded& v,
                                  Sign sign, usize frac_digits, MutBytes buf, Slice<Part> parts) {
  check_parts<4>(parts);
  const Str s = determine_sign(sign, v.full, v.negative);
  auto zero = [&](Slice<Part> p) { return zero_fixed(frac_digits, p); };
  if (auto r = without_digits(v, s, parts, zero)) return *r;
  const usize maxlen = estimate_max_buf_len(v.full.finite.exp);
  // The room needed depends on the exponent alone, even when few places are wanted.
  if (buf.len < maxlen) panicking::panic("assertion failed: buf.len() >= maxlen", ORVA_LOCATION());
  // A limit below every float's exponent stands for "no limit" when the
  // precision does not fit the exponent type.
  const i16 limit =
      frac_digits < 0x8000 ? static_cast<i16>(-static_cast<i32>(frac_digits)) : INT16_MIN;
  // The limit is the power of ten of the last place kept: 2 places give -2. For 0.001 the
  // generator then returns no digits with exponent -2, which is not above the limit, and the
  // output is 0.00.
  const DigitsExp r = format_exact(v.full.finite, buf.first(maxlen), limit);
  // Rounds to zero at this precision; the sign stays.
  if (r.exp <= limit) return fmt::Formatted{s, zero(parts)};
  // Results without digits have been turned into zeros by now; they would panic in the digit check
  // here.
  return fmt::Formatted{s, digits_to_dec_str(r.digits, r.exp, frac_digits, parts)};
}

}  // namespace orva::num::imp::flt2dec

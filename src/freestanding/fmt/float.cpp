// Float formatting functions: the Formatter's options pick the layout, the
// shortest digits come from the one-scaling generator, the exact ones to a few
// places from one integer product, the others from Grisu with the Dragon
// fallback, and the parts go through pad_formatted_parts (unpadded output
// from the first two is written as text at once). Buffers are on the
// stack: 17 bytes for shortest digits, 1024 for exact ones (every digit past the exact binary
// value's last significant one is a zero part).
#include <orva/fmt/float.hpp>
#include <orva/num/imp/flt2dec/strategy/fixed.hpp>
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>
#include <orva/num/imp/flt2dec/strategy/schubfach.hpp>

#include "freestanding/num/imp/flt2dec/decode_bits.hpp"
#include "freestanding/num/imp/flt2dec/strategy/schubfach_impl.hpp"

namespace orva::fmt::float_ {

namespace {

namespace flt2dec = ::orva::num::imp::flt2dec;
using flt2dec::decoder::SignedDecoded;
using ::orva::num::imp::fmt::Part;

constexpr usize EXACT_BUF = 1024;
// Part has no default state; the layouts overwrite what they use.
constexpr Part Z = Part::make_zeroes(0);

Result decimal_exact_parts(Formatter& f, const SignedDecoded& v, Sign sign, usize precision) {
  u8 buf[EXACT_BUF];
  Part parts[4] = {Z, Z, Z, Z};
  const ::orva::num::imp::fmt::Formatted formatted =
      flt2dec::to_exact_fixed_str(flt2dec::strategy::fixed::format_exact, v, sign, precision,
                                  MutBytes(buf), Slice<Part>(parts));
  return f.pad_formatted_parts(formatted);
}

// The plain decimal and scientific layouts of digits_to_dec_str and
// digits_to_exp_str written straight as text, for the unpadded output of
// finite values: the same characters without building parts. Runs of digits
// and zeros up to 32 bytes are moved as one fixed-size block, so the digit
// buffers have 32 readable bytes past every digit and the text buffers 32
// spare ones past the longest text (a sign, "0.", 323 zeros and a digit).
constexpr usize WIDE = 32;

// The shortest digits, inline, with the exported fallback.
ORVA_INLINE flt2dec::DigitsExp shortest_digits(const flt2dec::decoder::Decoded& d, MutBytes buf) {
  namespace schubfach = flt2dec::strategy::schubfach;
  schubfach::detail::Decimal r;
  if (ORVA_LIKELY(schubfach::detail::shortest_decimal(d, r)))
    return schubfach::detail::emit(r, buf);
  return flt2dec::strategy::grisu::format_shortest(d, buf);
}

constexpr usize DIGIT_BUF = 64;
constexpr usize TEXT_BUF = 400;

// n <= WIDE bytes; the block copied is always WIDE long.
ORVA_INLINE char* put_wide(char* out, const u8* p, usize n) {
  __builtin_memcpy(out, p, WIDE);
  return out + n;
}
ORVA_INLINE char* zeros(char* out, usize n) {
  if (ORVA_LIKELY(n <= WIDE))
    __builtin_memset(out, '0', WIDE);
  else
    __builtin_memset(out, '0', n);
  return out + n;
}
ORVA_INLINE char* put_sign(char* out, Str sign) {
  if (sign.len != 0) *out++ = sign.ptr[0];
  return out;
}

// sign, then 0.digits * 10^k with at least `frac` fraction digits; at most
// 32 digits, and `frac` at most 32 beyond them.
char* write_decimal(char* out, Str sign, Bytes digits, i32 k, usize frac) {
  const usize n = digits.len;
  out = put_sign(out, sign);
  if (k <= 0) {
    const usize lead = static_cast<usize>(-k);
    *out++ = '0';
    *out++ = '.';
    out = zeros(out, lead);
    out = put_wide(out, digits.ptr, n);
    if (frac > n + lead) out = zeros(out, frac - n - lead);
  } else if (static_cast<usize>(k) < n) {
    const usize whole = static_cast<usize>(k);
    out = put_wide(out, digits.ptr, whole);
    *out++ = '.';
    out = put_wide(out, digits.ptr + whole, n - whole);
    if (frac > n - whole) out = zeros(out, frac - (n - whole));
  } else {
    out = put_wide(out, digits.ptr, n);
    out = zeros(out, static_cast<usize>(k) - n);
    if (frac > 0) {
      *out++ = '.';
      out = zeros(out, frac);
    }
  }
  return out;
}

// sign, then d1[.d2..dn]e[-]x for 0.digits * 10^k.
char* write_scientific(char* out, Str sign, Bytes digits, i32 k, bool upper) {
  out = put_sign(out, sign);
  *out++ = static_cast<char>(digits[0]);
  if (digits.len > 1) {
    *out++ = '.';
    out = put_wide(out, digits.ptr + 1, digits.len - 1);
  }
  *out++ = upper ? 'E' : 'e';
  i32 x = k - 1;
  if (x < 0) {
    *out++ = '-';
    x = -x;
  }
  char tmp[10];
  char* end = tmp + 5;
  char* cur = end;
  do {
    *--cur = static_cast<char>('0' + x % 10);
    x /= 10;
  } while (x != 0);
  const usize len = static_cast<usize>(end - cur);
  __builtin_memcpy(out, cur, 5);
  return out + len;
}

// Unpadded output of a finite value to a few places, where the product
// generator answers, is written as text at once.
Result decimal_exact(Formatter& f, const SignedDecoded& v, Sign sign, usize precision) {
  if (f.options.width == 0 && v.full.kind == flt2dec::decoder::FullDecodedKind::Finite &&
      precision <= 22) {
    u8 digits[DIGIT_BUF];
    const Option<flt2dec::DigitsExp> r = flt2dec::strategy::fixed::format_exact_opt(
        v.full.finite, MutBytes(digits), static_cast<i16>(-static_cast<i32>(precision)));
    if (r.is_some()) {
      char text[TEXT_BUF];
      const char* end = write_decimal(text, flt2dec::determine_sign(sign, v.full, v.negative),
                                      r->digits, r->exp, precision);
      return f.buf.write_str(Str(text, static_cast<usize>(end - text)));
    }
  }
  return decimal_exact_parts(f, v, sign, precision);
}

Result decimal_shortest(Formatter& f, const SignedDecoded& v, Sign sign, usize min_precision) {
  if (f.options.width == 0 && v.full.kind == flt2dec::decoder::FullDecodedKind::Finite) {
    u8 digits[DIGIT_BUF];
    const flt2dec::DigitsExp r = shortest_digits(v.full.finite, MutBytes(digits));
    char text[TEXT_BUF];
    const char* end = write_decimal(text, flt2dec::determine_sign(sign, v.full, v.negative),
                                    r.digits, r.exp, min_precision);
    return f.buf.write_str(Str(text, static_cast<usize>(end - text)));
  }
  u8 buf[flt2dec::MAX_SIG_DIGITS];
  Part parts[4] = {Z, Z, Z, Z};
  const ::orva::num::imp::fmt::Formatted formatted =
      flt2dec::to_shortest_str(flt2dec::strategy::schubfach::format_shortest, v, sign,
                               min_precision, MutBytes(buf), Slice<Part>(parts));
  return f.pad_formatted_parts(formatted);
}

Result exponential_exact(Formatter& f, const SignedDecoded& v, Sign sign, usize ndigits,
                         bool upper) {
  u8 buf[EXACT_BUF];
  Part parts[6] = {Z, Z, Z, Z, Z, Z};
  const ::orva::num::imp::fmt::Formatted formatted =
      flt2dec::to_exact_exp_str(flt2dec::strategy::grisu::format_exact, v, sign, ndigits, upper,
                                MutBytes(buf), Slice<Part>(parts));
  return f.pad_formatted_parts(formatted);
}

Result exponential_shortest(Formatter& f, const SignedDecoded& v, Sign sign, bool upper) {
  if (f.options.width == 0 && v.full.kind == flt2dec::decoder::FullDecodedKind::Finite) {
    u8 digits[DIGIT_BUF];
    const flt2dec::DigitsExp r = shortest_digits(v.full.finite, MutBytes(digits));
    char text[2 * WIDE];
    const char* end = write_scientific(text, flt2dec::determine_sign(sign, v.full, v.negative),
                                       r.digits, r.exp, upper);
    return f.buf.write_str(Str(text, static_cast<usize>(end - text)));
  }
  u8 buf[flt2dec::MAX_SIG_DIGITS];
  Part parts[6] = {Z, Z, Z, Z, Z, Z};
  const ::orva::num::imp::fmt::Formatted formatted =
      flt2dec::to_shortest_exp_str(flt2dec::strategy::schubfach::format_shortest, v, sign, upper,
                                   MutBytes(buf), Slice<Part>(parts));
  return f.pad_formatted_parts(formatted);
}

inline Sign sign_of(const Formatter& f) { return f.sign_plus() ? Sign::MinusPlus : Sign::Minus; }

// The Debug layout's switch to scientific form; the bounds are 1e16 and 1e-4
// rounded to T, compared in T (for half precision 1e16 is infinity).
template <typename T>
bool debug_wants_exponential(T v) {
  const T a = v < T(0) ? T(-v) : v;
  constexpr T upper = static_cast<T>(1e16);
  constexpr T lower = static_cast<T>(1e-4);
  return a >= upper || (a != T(0) && a < lower);
}

ORVA_INLINE SignedDecoded decode(double v) { return flt2dec::decoder::detail::decode_double(v); }
ORVA_INLINE SignedDecoded decode(float v) { return flt2dec::decoder::detail::decode_float(v); }
ORVA_INLINE SignedDecoded decode(_Float16 v) { return flt2dec::decoder::detail::decode_half(v); }

template <typename T>
Result display(const T& v, Formatter& f) {
  const SignedDecoded d = decode(v);
  if (f.has_precision()) return decimal_exact(f, d, sign_of(f), f.precision());
  return decimal_shortest(f, d, sign_of(f), 0);
}

template <typename T>
Result debug(const T& v, Formatter& f) {
  const SignedDecoded d = decode(v);
  if (f.has_precision()) return decimal_exact(f, d, sign_of(f), f.precision());
  if (debug_wants_exponential(v)) return exponential_shortest(f, d, sign_of(f), false);
  return decimal_shortest(f, d, sign_of(f), 1);
}

template <typename T>
Result exp(const T& v, Formatter& f, bool upper) {
  const SignedDecoded d = decode(v);
  if (f.has_precision())
    return exponential_exact(f, d, sign_of(f), usize{f.precision()} + 1, upper);
  return exponential_shortest(f, d, sign_of(f), upper);
}

}  // namespace

#define ORVA_FLOAT_COMMON(T)                                                                   \
  Result float_to_decimal_common_exact(Formatter& f, T v, Sign sign, usize precision) {        \
    return decimal_exact(f, flt2dec::decoder::decode(v), sign, precision);                     \
  }                                                                                            \
  Result float_to_decimal_common_shortest(Formatter& f, T v, Sign sign, usize min_precision) { \
    return decimal_shortest(f, flt2dec::decoder::decode(v), sign, min_precision);              \
  }                                                                                            \
  Result float_to_exponential_common_exact(Formatter& f, T v, Sign sign, usize ndigits,        \
                                           bool upper) {                                       \
    return exponential_exact(f, flt2dec::decoder::decode(v), sign, ndigits, upper);            \
  }                                                                                            \
  Result float_to_exponential_common_shortest(Formatter& f, T v, Sign sign, bool upper) {      \
    return exponential_shortest(f, flt2dec::decoder::decode(v), sign, upper);                  \
  }
ORVA_FLOAT_COMMON(double)
ORVA_FLOAT_COMMON(float)
ORVA_FLOAT_COMMON(_Float16)
#undef ORVA_FLOAT_COMMON

}  // namespace orva::fmt::float_

namespace orva::fmt {

#define ORVA_FLOAT_TRAITS(T)                                                             \
  Result Display<T>::fmt(const T& v, Formatter& f) { return float_::display(v, f); }     \
  Result Debug<T>::fmt(const T& v, Formatter& f) { return float_::debug(v, f); }         \
  Result LowerExp<T>::fmt(const T& v, Formatter& f) { return float_::exp(v, f, false); } \
  Result UpperExp<T>::fmt(const T& v, Formatter& f) { return float_::exp(v, f, true); }
ORVA_FLOAT_TRAITS(double)
ORVA_FLOAT_TRAITS(float)
ORVA_FLOAT_TRAITS(_Float16)
#undef ORVA_FLOAT_TRAITS

}  // namespace orva::fmt

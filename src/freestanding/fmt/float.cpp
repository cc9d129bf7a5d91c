// Float formatting functions: the Formatter's options pick the layout, the
// shortest digits come from the one-scaling generator, the exact ones to a few
// places from one integer product, the others from Grisu with the Dragon
// fallback, and the parts go through pad_formatted_parts (unpadded output
// from the first two is written as text at once). Buffers are on the
// stack: 17 bytes for shortest digits, 1024 for exact ones (every digit past the exact binary
// value's last significant one is a zero part).
#include <immintrin.h>

#include <bit>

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

// The plain decimal of the shortest digits, for unpadded finite non-zero
// values, straight from the bits: the generator's input taken without the
// decoded form, the digits made as characters in registers and placed once.

// c * 2^q with the interval's lower end `below` units of 2^(q-2) under 4c,
// as the decoder lays a finite non-zero value out (the first value of every
// binade, the smallest normal included, has the nearer lower neighbour);
// false for zero, infinities and NaN.
template <unsigned FracBits, unsigned ExpBits, int Bias>
ORVA_INLINE bool split_bits(u64 bits, u64& c, i32& q, u64& below) {
  constexpr u64 frac_mask = (u64{1} << FracBits) - 1;
  constexpr u64 exp_max = (u64{1} << ExpBits) - 1;
  const u64 stored = (bits >> FracBits) & exp_max;
  const u64 fraction = bits & frac_mask;
  if (ORVA_UNLIKELY(stored == exp_max)) return false;
  if (ORVA_UNLIKELY(stored == 0)) {
    c = fraction;
    q = 1 - Bias;
    below = 2;
    return fraction != 0;
  }
  c = fraction | (u64{1} << FracBits);
  q = static_cast<i32>(stored) - Bias;
  below = fraction == 0 ? 1 : 2;
  return true;
}

template <typename T>
struct Bits;
template <>
struct Bits<double> {
  static constexpr bool SMALL = false;
  static u64 of(double v) { return std::bit_cast<u64>(v); }
  static constexpr unsigned SIGN = 63;
  ORVA_INLINE static bool split(u64 b, u64& c, i32& q, u64& below) {
    return split_bits<52, 11, 1075>(b, c, q, below);
  }
};
template <>
struct Bits<float> {
  static constexpr bool SMALL = true;
  static u64 of(float v) { return std::bit_cast<u32>(v); }
  static constexpr unsigned SIGN = 31;
  ORVA_INLINE static bool split(u64 b, u64& c, i32& q, u64& below) {
    return split_bits<23, 8, 150>(b, c, q, below);
  }
};
template <>
struct Bits<_Float16> {
  static constexpr bool SMALL = true;
  static u64 of(_Float16 v) { return std::bit_cast<u16>(v); }
  static constexpr unsigned SIGN = 15;
  ORVA_INLINE static bool split(u64 b, u64& c, i32& q, u64& below) {
    return split_bits<10, 5, 25>(b, c, q, below);
  }
};

// The eight decimal digits of x < 10^8 (leading zeros kept) as characters,
// the first in the lowest byte: halves, quarters and digits split in
// parallel lanes, each division a multiply and shift exact over its lane's
// range (x / 100 for x < 10^4, x / 10 for x < 100).
ORVA_INLINE u64 eight_digit_chars(u32 x) {
  const u64 upper = x / 10000;
  u64 v = upper | (static_cast<u64>(x - static_cast<u32>(upper) * 10000) << 32);
  const u64 hundreds = ((v * 10486) >> 20) & 0x0000007F0000007Full;
  v = hundreds | ((v - hundreds * 100) << 16);
  const u64 tens = ((v * 103) >> 10) & 0x000F000F000F000Full;
  v = tens | ((v - tens * 10) << 8);
  return v | 0x3030303030303030ull;
}

// The n digits of v as the last n of 16 characters (the rest '0'), and for
// seventeen digits the first one apart.
template <bool SMALL>
ORVA_INLINE __m128i digit_block(u64 v, char& lead) {
  u64 lo, hi;
  if constexpr (SMALL) {
    // v < 10^9
    const u32 top = static_cast<u32>(v / 100000000);
    lo = 0x3030303030303030ull + (static_cast<u64>(top) << 56);
    hi = eight_digit_chars(static_cast<u32>(v - u64{top} * 100000000));
    lead = '0';
  } else {
    // v < 10^17
    const u64 top = v / 10000000000000000ull;
    const u64 rest = v - top * 10000000000000000ull;
    const u32 a = static_cast<u32>(rest / 100000000);
    lo = eight_digit_chars(a);
    hi = eight_digit_chars(static_cast<u32>(rest - u64{a} * 100000000));
    lead = static_cast<char>('0' + top);
  }
  return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

// The n digits of the block (and `lead` before them when hl is 1, s leading
// '0's skipped) with a point after the first `e` (0 < e < n) at o. One
// shuffle drops the leading '0's and opens the point's byte; the last digit
// (the block's last byte) goes after it apart, since with sixteen block
// digits the text is one byte longer than a register. Returns the end.
ORVA_INLINE char* with_point(char* o, __m128i blk, char lead, usize hl, usize s, usize n, usize e) {
  const usize j = e - hl;
  const __m128i iota = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i jv = _mm_set1_epi8(static_cast<char>(j));
  const __m128i after = _mm_cmpgt_epi8(iota, jv);  // -1 past the point
  const __m128i idx = _mm_add_epi8(_mm_add_epi8(iota, _mm_set1_epi8(static_cast<char>(s))), after);
  const __m128i moved = _mm_shuffle_epi8(blk, idx);
  const __m128i text = _mm_blendv_epi8(moved, _mm_set1_epi8('.'), _mm_cmpeq_epi8(iota, jv));
  *o = lead;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + hl), text);
  o[n] = static_cast<char>(_mm_extract_epi8(blk, 15));
  return o + n + 1;
}

// The text of digits * 10^k (n digits, no trailing zero) with at least `frac`
// (0 or 1) fraction digits, from `o` on; `o` has 16 writable bytes before it,
// which may be overwritten, and the text buffer 32 spare bytes after the
// longest text. Returns the end.
template <bool SMALL>
ORVA_INLINE char* plain_shortest(char* o, u64 digits, usize n, i32 e, usize frac) {
  char lead;
  const __m128i blk = digit_block<SMALL>(digits, lead);
  // Seventeen digits: the first is `lead`, the other sixteen the block.
  const usize hl = n > 16 ? 1 : 0;
  const usize m = n - hl;  // digits in the block, its last m bytes
  const usize s = 16 - m;
  if (e <= 0) {
    // 0.000ddd: the block goes so that its leading '0's fall on the zeros or
    // on the "0." and sign written after it.
    const usize z = static_cast<usize>(-e);
    char* p = o + 2;
    if (ORVA_LIKELY(z <= WIDE))
      __builtin_memset(p, '0', WIDE);
    else
      __builtin_memset(p, '0', z);
    p += z;
    *p = lead;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + hl - s), blk);
    o[0] = '0';
    o[1] = '.';
    return p + n;
  }
  if (static_cast<usize>(e) >= n) {
    // ddd000[.0]: the block ends at o + n.
    *o = lead;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + hl - s), blk);
    char* end = zeros(o + n, static_cast<usize>(e) - n);
    if (frac != 0) {
      end[0] = '.';
      end[1] = '0';
      end += 2;
    }
    return end;
  }
  return with_point(o, blk, lead, hl, s, n, static_cast<usize>(e));
}

// The scientific text d[.ddd]e[-]x of digits * 10^k (n digits, e = k + n)
// from `o` on, under the same buffer terms as plain_shortest.
template <bool SMALL>
ORVA_INLINE char* scientific_shortest(char* o, u64 digits, usize n, i32 e, bool upper) {
  char* end;
  if (n == 1) {
    *o = static_cast<char>('0' + digits);
    end = o + 1;
  } else {
    char lead;
    const __m128i blk = digit_block<SMALL>(digits, lead);
    const usize hl = n > 16 ? 1 : 0;
    end = with_point(o, blk, lead, hl, 16 - (n - hl), n, 1);
  }
  *end++ = upper ? 'E' : 'e';
  i32 x = e - 1;
  if (x < 0) {
    *end++ = '-';
    x = -x;
  }
  const u32 ux = static_cast<u32>(x);  // below 400
  if (ux >= 100) {
    *end = static_cast<char>('0' + ux / 100);
    ::orva::fmt::digits::put_pair(end + 1, ux % 100);
    return end + 3;
  }
  if (ux >= 10) {
    ::orva::fmt::digits::put_pair(end, ux);
    return end + 2;
  }
  *end = static_cast<char>('0' + ux);
  return end + 1;
}

enum class Layout : u8 { Plain, Scientific, UpperScientific };

// The unpadded shortest text of a value: plain with at least `frac` (0 or 1)
// fraction digits, or scientific; false when the value is zero, infinite or
// NaN, or the generator declines, for the general path.
template <typename T, Layout L>
ORVA_INLINE bool shortest_text(const T& v, Formatter& f, usize frac, Result& res) {
  namespace schubfach = flt2dec::strategy::schubfach;
  using B = Bits<T>;
  const u64 bits = B::of(v);
  u64 c;
  i32 q;
  u64 below;
  if (!B::split(bits, c, q, below)) return false;
  schubfach::detail::Decimal r;
  if (!ORVA_LIKELY(schubfach::detail::shortest_of<B::SMALL>(c, q, below, (c & 1) == 0, r)))
    return false;
  const usize n = ::orva::fmt::digits::decimal_length(r.digits);
  const i32 e = r.k + static_cast<i32>(n);
  char text[TEXT_BUF + 16];
  char* const o = text + 17;
  char* const end = L == Layout::Plain ? plain_shortest<B::SMALL>(o, r.digits, n, e, frac)
                                       : scientific_shortest<B::SMALL>(
                                             o, r.digits, n, e, L == Layout::UpperScientific);
  // The sign last: the digits' placement may have covered its byte.
  const bool negative = (bits >> B::SIGN) != 0;
  o[-1] = negative ? '-' : '+';
  const char* const start = o - ((negative || f.sign_plus()) ? 1 : 0);
  res = f.buf.write_str(Str(start, static_cast<usize>(end - start)));
  return true;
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
  if (ORVA_LIKELY(!f.has_precision() && f.options.width == 0)) {
    Result res;
    if (ORVA_LIKELY((shortest_text<T, Layout::Plain>(v, f, 0, res)))) return res;
  }
  const SignedDecoded d = decode(v);
  if (f.has_precision()) return decimal_exact(f, d, sign_of(f), f.precision());
  return decimal_shortest(f, d, sign_of(f), 0);
}

template <typename T>
Result debug(const T& v, Formatter& f) {
  const bool exponential = debug_wants_exponential(v);
  if (!f.has_precision() && f.options.width == 0) {
    Result res;
    if (exponential ? shortest_text<T, Layout::Scientific>(v, f, 0, res)
                    : shortest_text<T, Layout::Plain>(v, f, 1, res))
      return res;
  }
  const SignedDecoded d = decode(v);
  if (f.has_precision()) return decimal_exact(f, d, sign_of(f), f.precision());
  if (exponential) return exponential_shortest(f, d, sign_of(f), false);
  return decimal_shortest(f, d, sign_of(f), 1);
}

template <typename T>
Result exp(const T& v, Formatter& f, bool upper) {
  if (!f.has_precision() && f.options.width == 0) {
    Result res;
    if (upper ? shortest_text<T, Layout::UpperScientific>(v, f, 0, res)
              : shortest_text<T, Layout::Scientific>(v, f, 0, res))
      return res;
  }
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

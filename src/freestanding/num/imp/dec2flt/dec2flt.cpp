// Float parsing: the grammar and the three tiers (Clinger's exact fast path,
// Eisel-Lemire, the big decimal), plus the error's texts.
#include <orva/fmt/builders.hpp>
#include <orva/num/imp/dec2flt/lemire.hpp>
#include <orva/num/imp/dec2flt/parse.hpp>
#include <orva/num/parse.hpp>

#include "freestanding/num/imp/dec2flt/float.hpp"
#include "freestanding/num/imp/dec2flt/number.hpp"
#include "freestanding/num/imp/dec2flt/slow.hpp"

namespace orva::num::imp::dec2flt {

namespace {

constexpr double POW10_F64[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr float POW10_F32[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr u64 INT_POW10[16] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull,
                               10000000000000ull,
                               100000000000000ull,
                               1000000000000000ull};

// Case-insensitive match of a lower-case ASCII word.
bool eq_ignore_case(const u8* p, usize n, const char* word, usize wn) {
  if (n != wn) return false;
  for (usize i = 0; i < n; ++i)
    if ((p[i] | 0x20) != u8(word[i])) return false;
  return true;
}

template <typename F>
F pack(BiasedFp fp, bool negative) {
  using I = FloatInfo<F>;
  u64 bits = fp.f | (u64(u32(fp.e)) << I::MANTISSA_EXPLICIT_BITS);
  if (negative) bits |= 1ull << I::SIGN_INDEX;
  return I::from_bits(bits);
}

template <typename F>
F quiet_nan(bool negative) {
  using I = FloatInfo<F>;
  u64 bits = (u64(I::INFINITE_POWER) << I::MANTISSA_EXPLICIT_BITS) |
             (1ull << (I::MANTISSA_EXPLICIT_BITS - 1));
  if (negative) bits |= 1ull << I::SIGN_INDEX;
  return I::from_bits(bits);
}

// Clinger: with both operands exact, one IEEE operation rounds correctly.
template <typename F>
bool try_fast_path(const parse::Number& n, F& out) {
  using I = FloatInfo<F>;
  if (n.excess_digits || n.exponent < I::MIN_EXPONENT_FAST_PATH ||
      n.exponent > I::MAX_EXPONENT_DISGUISED_FAST_PATH || n.mantissa > I::MAX_MANTISSA_FAST_PATH)
    return false;
  u64 m = n.mantissa;
  i64 e = n.exponent;
  if (e > I::MAX_EXPONENT_FAST_PATH) {
    // A few trailing zeros moved into the mantissa keep it exact.
    const u128 wide = u128(m) * INT_POW10[e - I::MAX_EXPONENT_FAST_PATH];
    if (wide > I::MAX_MANTISSA_FAST_PATH) return false;
    m = u64(wide);
    e = I::MAX_EXPONENT_FAST_PATH;
  }
  out = I::fast_path(m, e);
  if (n.negative) out = -out;
  return true;
}

template <typename F>
Result<F, ParseFloatError> parse_float(Bytes s) {
  using E = ParseFloatError;
  if (s.len == 0) return Err{E{E::Kind::Empty}};

  Option<parse::Number> num = parse::parse_number_inline(s);
  if (num.is_none()) {
    const u8* p = s.ptr;
    usize n = s.len;
    bool negative = false;
    if (*p == '+' || *p == '-') {
      negative = *p == '-';
      ++p;
      --n;
    }
    if (eq_ignore_case(p, n, "inf", 3) || eq_ignore_case(p, n, "infinity", 8))
      return pack<F>(BiasedFp{0, FloatInfo<F>::INFINITE_POWER}, negative);
    if (eq_ignore_case(p, n, "nan", 3)) return quiet_nan<F>(negative);
    return Err{E{E::Kind::Invalid}};
  }

  F value;
  if (try_fast_path<F>(*num, value)) return value;

  BiasedFp fp = lemire::compute_float<F>(num->exponent, num->mantissa);
  // With digits dropped the value lies in [w, w + 1) * 10^q; both ends must
  // round alike.
  if (num->excess_digits && fp.e >= 0 &&
      !(fp == lemire::compute_float<F>(num->exponent, num->mantissa + 1)))
    fp.e = -1;
  if (fp.e < 0) fp = slow::parse_long_mantissa<F>(s);
  return pack<F>(fp, num->negative);
}

}  // namespace

double FloatInfo<double>::fast_path(u64 m, i64 e) {
  const double v = double(m);
  return e < 0 ? v / POW10_F64[-e] : v * POW10_F64[e];
}

float FloatInfo<float>::fast_path(u64 m, i64 e) {
  const float v = float(m);
  return e < 0 ? v / POW10_F32[-e] : v * POW10_F32[e];
}

// Computed in single precision and rounded once more: a product of at most
// 2^11 and 10^4 is exact there (or far beyond the half range either way),
// and a quotient m / 10^e (e <= 4) lies at least 2^-21 relative away from
// any point halfway between two halves, more than single precision's
// rounding error, so the second rounding cannot differ from a direct one.
f16 FloatInfo<f16>::fast_path(u64 m, i64 e) {
  const float v = float(m);
  return f16(e < 0 ? v / POW10_F32[-e] : v * POW10_F32[e]);
}

template <typename F>
Result<F, ParseFloatError> dec2flt(Bytes src) {
  return parse_float<F>(src);
}

template Result<f16, ParseFloatError> dec2flt<f16>(Bytes);
template Result<float, ParseFloatError> dec2flt<float>(Bytes);
template Result<double, ParseFloatError> dec2flt<double>(Bytes);

}  // namespace orva::num::imp::dec2flt

namespace orva::fmt {

using ::orva::num::float_parse::ParseFloatError;

Result Display<ParseFloatError>::fmt(const ParseFloatError& e, Formatter& f) {
  return f.pad(e.kind == ParseFloatError::Kind::Empty ? Str("cannot parse float from empty string")
                                                      : Str("invalid float literal"));
}

Result Debug<ParseFloatError>::fmt(const ParseFloatError& e, Formatter& f) {
  return f.debug_struct_field1_finish("ParseFloatError", "kind", DynDebug::of(e.kind));
}

Result Debug<ParseFloatError::Kind>::fmt(const ParseFloatError::Kind& k, Formatter& f) {
  return f.write_str(k == ParseFloatError::Kind::Empty ? Str("Empty") : Str("Invalid"));
}

}  // namespace orva::fmt

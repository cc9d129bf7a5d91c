// Float formatting functions: the Formatter's options pick the layout, the
// digits come from Grisu with the Dragon fallback, and the parts go through
// pad_formatted_parts. Buffers are on the stack: 17 bytes for shortest
// digits, 1024 for exact ones (every digit past the exact binary value's last
// significant one is a zero part).
#include <orva/fmt/float.hpp>
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>

namespace orva::fmt::float_ {

namespace {

namespace flt2dec = ::orva::num::imp::flt2dec;
using flt2dec::decoder::SignedDecoded;
using ::orva::num::imp::fmt::Part;

constexpr usize EXACT_BUF = 1024;
// Part has no default state; the layouts overwrite what they use.
constexpr Part Z = Part::make_zeroes(0);

Result decimal_exact(Formatter& f, const SignedDecoded& v, Sign sign, usize precision) {
  u8 buf[EXACT_BUF];
  Part parts[4] = {Z, Z, Z, Z};
  const ::orva::num::imp::fmt::Formatted formatted =
      flt2dec::to_exact_fixed_str(flt2dec::strategy::grisu::format_exact, v, sign, precision,
                                  MutBytes(buf), Slice<Part>(parts));
  return f.pad_formatted_parts(formatted);
}

Result decimal_shortest(Formatter& f, const SignedDecoded& v, Sign sign, usize min_precision) {
  u8 buf[flt2dec::MAX_SIG_DIGITS];
  Part parts[4] = {Z, Z, Z, Z};
  const ::orva::num::imp::fmt::Formatted formatted =
      flt2dec::to_shortest_str(flt2dec::strategy::grisu::format_shortest, v, sign, min_precision,
                               MutBytes(buf), Slice<Part>(parts));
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
  u8 buf[flt2dec::MAX_SIG_DIGITS];
  Part parts[6] = {Z, Z, Z, Z, Z, Z};
  const ::orva::num::imp::fmt::Formatted formatted = flt2dec::to_shortest_exp_str(
      flt2dec::strategy::grisu::format_shortest, v, sign, upper, MutBytes(buf), Slice<Part>(parts));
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

template <typename T>
Result display(const T& v, Formatter& f) {
  const SignedDecoded d = flt2dec::decoder::decode(v);
  if (f.has_precision()) return decimal_exact(f, d, sign_of(f), f.precision());
  return decimal_shortest(f, d, sign_of(f), 0);
}

template <typename T>
Result debug(const T& v, Formatter& f) {
  const SignedDecoded d = flt2dec::decoder::decode(v);
  if (f.has_precision()) return decimal_exact(f, d, sign_of(f), f.precision());
  if (debug_wants_exponential(v)) return exponential_shortest(f, d, sign_of(f), false);
  return decimal_shortest(f, d, sign_of(f), 1);
}

template <typename T>
Result exp(const T& v, Formatter& f, bool upper) {
  const SignedDecoded d = flt2dec::decoder::decode(v);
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

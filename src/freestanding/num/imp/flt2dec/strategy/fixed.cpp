// Exact digits to a fixed number of decimal places from one 128-bit product.
#include <orva/num/imp/flt2dec/strategy/fixed.hpp>
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>

#include <orva/fmt/digits.hpp>

namespace orva::num::imp::flt2dec::strategy::fixed {

namespace {

constexpr i32 MAX_PLACES = 22;  // 2^54 * 10^22 < 2^128

struct Pow10Table128 {
  u128 v[MAX_PLACES + 1];
};
constexpr Pow10Table128 make_pow10() {
  Pow10Table128 t{};
  u128 p = 1;
  for (int i = 0; i <= MAX_PLACES; ++i, p *= 10) t.v[i] = p;
  return t;
}
constexpr Pow10Table128 POW10 = make_pow10();

constexpr u64 TEN_TO_19 = 10000000000000000000ull;

// round(x / 2^s) with ties to even, for 1 <= s <= 128.
ORVA_INLINE u128 shift_round_even(u128 x, i32 s) {
  u128 q, r, half;
  if (s == 128) {
    q = 0;
    r = x;
    half = u128{1} << 127;
  } else {
    q = x >> s;
    r = x & ((u128{1} << s) - 1);
    half = u128{1} << (s - 1);
  }
  return q + ((r > half || (r == half && (q & 1) != 0)) ? 1 : 0);
}

}  // namespace

Option<DigitsExp> format_exact_opt(const decoder::Decoded& d, MutBytes buf, i16 limit) {
  if (d.mant == 0 || d.mant > (u64{1} << 54) || buf.empty()) return None;
  if (limit > 0 || limit < -MAX_PLACES) return None;
  const i32 places = -limit;
  const u128 x = static_cast<u128>(d.mant) * POW10.v[places];
  u128 n;
  if (d.exp >= 0) {
    // An integer times 10^places: exact, if it stays below 10^19.
    if (d.exp >= 64 || (x >> (64 - d.exp)) != 0) return None;
    n = x << d.exp;
  } else {
    if (d.exp < -128) return None;  // below 2^-2 in every case: rounds to zero
    n = shift_round_even(x, -d.exp);
  }
  // Zero is the big-integer generator's "no digits" at an exponent of its own
  // choosing; that and 20-digit results are left to it.
  if (n == 0 || n >= TEN_TO_19) return None;
  const u64 v = static_cast<u64>(n);
  const usize len = ::orva::fmt::digits::decimal_length(v);
  // A shorter buffer moves the rounding place; the layouts always pass room
  // for more than 19.
  if (len > buf.len) return None;
  ::orva::fmt::digits::put_digits(reinterpret_cast<char*>(buf.ptr), v, len);
  return DigitsExp{Bytes(buf.ptr, len), static_cast<i16>(static_cast<i32>(len) - places)};
}

DigitsExp format_exact(const decoder::Decoded& d, MutBytes buf, i16 limit) {
  const Option<DigitsExp> r = format_exact_opt(d, buf, limit);
  if (ORVA_LIKELY(r.is_some())) return *r;
  return grisu::format_exact(d, buf, limit);
}

}  // namespace orva::num::imp::flt2dec::strategy::fixed

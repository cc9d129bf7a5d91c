// Shortest digits from one scaling of the rounding interval.
//
// A finite value is c * 2^q with its interval between (4c - 2) and (4c + 2)
// in units of 2^(q-2) ((4c - 1) below at the start of a binade, where the
// lower neighbour is half as far). With k = floor(log10(width)) the scaled
// width W = width / 10^k lies in [1, 10), so:
//   - at most one multiple of 10 fits in the scaled interval; if one does,
//     it is the shortest output (its trailing zeros dropped);
//   - otherwise s = floor(v / 10^k) and s + 1 are the only candidates of the
//     shortest length, at least one of them inside; the nearer wins, the
//     upper one on an exact tie.
// Every decision compares an even integer with Y = x * 2^q * 10^-k for x one
// of the three interval points in units of 2^(q-2). The sign of Y - n for an
// even integer n is known from floor(Y) with its lowest bit set when Y is not
// an integer ("round to odd"), which is what `scaled` computes:
//   - for 0 <= -k <= 55 the power of five is exact in 128 bits and so is the
//     192-bit product;
//   - for 1 <= k <= 24, Y = x * 2^(q-k) / 5^k is an integer exactly when 5^k
//     divides x, and otherwise at least 5^-24 away from one, far beyond the
//     product's error (below 2^-67);
//   - everywhere else Y is never an integer; a product within 2^-64 of one is
//     declined rather than guessed.
#include <orva/num/imp/dec2flt/table.hpp>
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>
#include <orva/num/imp/flt2dec/strategy/schubfach.hpp>

#include "freestanding/fmt/digit_pairs.hpp"

namespace orva::num::imp::flt2dec::strategy::schubfach {

namespace {

namespace table = dec2flt::table;

// floor(q log10 2), floor(log10(3/4 * 2^q)) and floor(e log2 10) in fixed
// point; exact over the exponents of every format (checked by the tests
// against integer powers).
ORVA_INLINE i32 floor_log10_pow2(i32 q) {
  return static_cast<i32>((static_cast<i64>(q) * 661971961083ll) >> 41);
}
ORVA_INLINE i32 floor_log10_three_quarters_pow2(i32 q) {
  return static_cast<i32>((static_cast<i64>(q) * 661971961083ll - 274743187321ll) >> 41);
}
ORVA_INLINE i32 floor_log2_pow10(i32 e) {
  return static_cast<i32>((static_cast<i64>(e) * 913124641741ll) >> 38);
}

constexpr u64 POW10[20] = {1ull,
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
                           1000000000000000ull,
                           10000000000000000ull,
                           100000000000000000ull,
                           1000000000000000000ull,
                           10000000000000000000ull};

// Divisibility by 5^k (k <= 24) through the inverse modulo 2^64: x is a
// multiple of an odd d exactly when x * d^-1 mod 2^64 <= (2^64 - 1) / d.
struct Pow5Divisor {
  u64 inverse;
  u64 limit;
};
constexpr u64 inverse_mod_2_64(u64 d) {
  u64 x = d;  // correct to 3 bits for odd d; each step doubles them
  for (int i = 0; i < 5; ++i) x *= 2 - d * x;
  return x;
}
struct Pow5Divisors {
  Pow5Divisor d[25];
};
constexpr Pow5Divisors make_pow5_divisors() {
  Pow5Divisors t{};
  u64 p = 1;
  for (int k = 0; k <= 24; ++k) {
    t.d[k] = Pow5Divisor{inverse_mod_2_64(p), ~u64{0} / p};
    p *= 5;
  }
  return t;
}
constexpr Pow5Divisors POW5_DIVISORS = make_pow5_divisors();
static_assert(POW5_DIVISORS.d[24].inverse * 59604644775390625ull == 1);

ORVA_INLINE bool divisible_by_pow5(u64 x, i32 k) {
  return x * POW5_DIVISORS.d[k].inverse <= POW5_DIVISORS.d[k].limit;
}

// How far the 128-bit power of five can be trusted (see the top).
enum class Table : u8 { Exact, Divisible, Approximate };

struct Scale {
  u64 g_hi, g_lo;
  i32 h;
  i32 k;
};

// floor(Y) with bit 0 set when Y is not an integer, for Y = (x << h) * g /
// 2^128. False when the product is too close to an integer to tell.
template <Table KIND>
ORVA_INLINE bool scaled(const Scale& sc, u64 x, u64& out) {
  const u64 xs = x << sc.h;
  const u128 lo = static_cast<u128>(xs) * sc.g_lo;
  const u128 hi = static_cast<u128>(xs) * sc.g_hi;
  const u128 mid = static_cast<u128>(static_cast<u64>(hi)) + (lo >> 64);
  const u64 whole = static_cast<u64>(hi >> 64) + static_cast<u64>(mid >> 64);
  const u64 frac_hi = static_cast<u64>(mid);
  if constexpr (KIND == Table::Exact) {
    out = whole | ((frac_hi | static_cast<u64>(lo)) != 0 ? 1 : 0);
    return true;
  } else {
    if (KIND == Table::Divisible && divisible_by_pow5(x, sc.k)) {
      // An integer: the product is within 2^-67 of it, on either side.
      out = whole + (frac_hi >> 63);
      return true;
    }
    if (frac_hi == 0 || frac_hi == ~u64{0}) return false;
    out = whole | 1;
    return true;
  }
}

// Digits of v >= 1: the bit length times log10 2 is the length or one less.
ORVA_INLINE usize decimal_length(u64 v) {
  const usize t = static_cast<usize>((64 - __builtin_clzll(v)) * 1233) >> 12;
  return t + (v >= POW10[t] ? 1 : 0);
}

// The digits of v into buf (v has no trailing zero here); 0.digits * 10^exp
// is v * 10^k.
ORVA_INLINE DigitsExp emit(u64 v, i32 k, MutBytes buf) {
  const usize n = decimal_length(v);
  ::orva::fmt::digits::put_digits(reinterpret_cast<char*>(buf.ptr), v, n);
  return DigitsExp{Bytes(buf.ptr, n), static_cast<i16>(k + static_cast<i32>(n))};
}

}  // namespace

namespace {

// The choice among the candidates once the interval is scaled; `below` is 2,
// or 1 at a binade start.
template <Table KIND>
ORVA_INLINE Option<DigitsExp> shortest(const Scale& sc, u64 c, u64 below, bool inclusive,
                                       MutBytes buf) {
  const u64 cb = c << 2;
  u64 vbl, vb, vbr;
  if (!scaled<KIND>(sc, cb - below, vbl) || !scaled<KIND>(sc, cb, vb) ||
      !scaled<KIND>(sc, cb + 2, vbr))
    return None;
  // Excluded ends (odd mantissa) need the candidate strictly inside.
  const u64 out = inclusive ? 0 : 1;

  const u64 s = vb >> 2;
  const u64 sp10 = s / 10 * 10;
  const u64 tp10 = sp10 + 10;
  const bool upin = vbl + out <= sp10 << 2;
  const bool wpin = (tp10 << 2) + out <= vbr;
  if (upin || wpin) {
    // Never both: they are 10 apart and the interval is narrower.
    u64 v = (upin ? sp10 : tp10) / 10;
    i32 k = sc.k + 1;
    while (v % 10 == 0) {
      v /= 10;
      ++k;
    }
    return emit(v, k, buf);
  }
  const u64 t = s + 1;
  const bool uin = vbl + out <= s << 2;
  const bool win = (t << 2) + out <= vbr;
  if (uin != win) return emit(uin ? s : t, sc.k, buf);
  if (!uin) return None;  // the interval is at least one unit wide
  // Both inside: the nearer; vb against 4s + 2 is v against s + 1/2.
  return emit(vb < (s << 2) + 2 ? s : t, sc.k, buf);
}

}  // namespace

Option<DigitsExp> format_shortest_opt(const decoder::Decoded& d, MutBytes buf) {
  if (buf.len < MAX_SIG_DIGITS) return None;
  // Back to c * 2^q and the interval's lower end below 4c, as the decoder
  // laid them out (its two shapes only).
  u64 c;
  i32 q;
  u64 below;
  if (d.minus == 1 && d.plus == 1 && (d.mant & 1) == 0) {
    c = d.mant >> 1;
    q = d.exp + 1;
    below = 2;
  } else if (d.minus == 1 && d.plus == 2 && (d.mant & 3) == 0) {
    c = d.mant >> 2;
    q = d.exp + 2;
    below = 1;
  } else {
    return None;
  }
  if (c == 0 || c >= (u64{1} << 54)) return None;

  Scale sc;
  sc.k = below == 2 ? floor_log10_pow2(q) : floor_log10_three_quarters_pow2(q);
  const i32 five = -sc.k;  // the power of five of 10^-k
  if (five < table::SMALLEST_POWER_OF_FIVE || five > table::LARGEST_POWER_OF_FIVE) return None;
  const u64* g = table::POWER_OF_FIVE_128[five - table::SMALLEST_POWER_OF_FIVE];
  sc.g_hi = g[0];
  sc.g_lo = g[1];
  sc.h = q + floor_log2_pow10(five) + 1;
  if (ORVA_LIKELY(five >= 0 && five <= 55))
    return shortest<Table::Exact>(sc, c, below, d.inclusive, buf);
  if (sc.k >= 1 && sc.k <= 24) return shortest<Table::Divisible>(sc, c, below, d.inclusive, buf);
  return shortest<Table::Approximate>(sc, c, below, d.inclusive, buf);
}

DigitsExp format_shortest(const decoder::Decoded& d, MutBytes buf) {
  const Option<DigitsExp> r = format_shortest_opt(d, buf);
  if (ORVA_LIKELY(r.is_some())) return *r;
  return grisu::format_shortest(d, buf);
}

}  // namespace orva::num::imp::flt2dec::strategy::schubfach

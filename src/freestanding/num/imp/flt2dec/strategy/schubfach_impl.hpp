// The one-scaling shortest generator, inline so that the float formatters
// can use it without a call (the exported entry wraps the same code).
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
// Mantissas of single and half precision use the power's high word alone: it
// is exact up to 5^27, and its error elsewhere is checked the same way (with
// the full power as the second try).
#pragma once

#include <orva/num/imp/dec2flt/table.hpp>
#include <orva/num/imp/flt2dec.hpp>

#include <orva/fmt/digits.hpp>

namespace orva::num::imp::flt2dec::strategy::schubfach::detail {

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
inline constexpr Pow5Divisors POW5_DIVISORS = make_pow5_divisors();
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
template <Table KIND, bool NARROW>
ORVA_INLINE bool scaled(const Scale& sc, u64 x, u64& out) {
  if constexpr (NARROW) {
    // Mantissas below 2^25 (single and half precision): the high word of the
    // power alone, exact up to 5^27 and otherwise within one unit, which
    // moves the product by less than x << h < 2^31 units of 2^-64.
    const u128 p = static_cast<u128>(x << sc.h) * sc.g_hi;
    const u64 whole = static_cast<u64>(p >> 64), frac = static_cast<u64>(p);
    if constexpr (KIND == Table::Exact) {
      out = whole | (frac != 0 ? 1 : 0);
      return true;
    } else {
      if (KIND == Table::Divisible && divisible_by_pow5(x, sc.k)) {
        out = whole + (frac >> 63);
        return true;
      }
      if (frac < (u64{1} << 32) || frac > ~u64{0} - (u64{1} << 32)) return false;
      out = whole | 1;
      return true;
    }
  }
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

// The chosen decimal significand and its power of ten (the value is
// digits * 10^k; the digits have no trailing zero). A plain pair of scalars:
// optional aggregates here cost GCC a store-forwarding stall per call.
struct Decimal {
  u64 digits;
  i32 k;
};

// The choice among the candidates once the interval is scaled; `below` is 2,
// or 1 at a binade start. False when a product cannot decide.
template <Table KIND, bool NARROW>
ORVA_INLINE bool shortest(const Scale& sc, u64 c, u64 below, bool inclusive, Decimal& r) {
  const u64 cb = c << 2;
  u64 vbl, vb, vbr;
  if (!scaled<KIND, NARROW>(sc, cb - below, vbl) || !scaled<KIND, NARROW>(sc, cb, vb) ||
      !scaled<KIND, NARROW>(sc, cb + 2, vbr))
    return false;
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
    r = Decimal{v, k};
    return true;
  }
  const u64 t = s + 1;
  const bool uin = vbl + out <= s << 2;
  const bool win = (t << 2) + out <= vbr;
  if (!uin && !win) return false;  // the interval is at least one unit wide
  // Both inside: the nearer; vb against 4s + 2 is v against s + 1/2.
  const bool up = uin != win ? win : vb >= (s << 2) + 2;
  r = Decimal{up ? t : s, sc.k};
  return true;
}

// The products other than the common exact one, out of line so that the
// inline path keeps its registers.
template <bool SMALL>
[[gnu::noinline]] inline bool shortest_rest(const Scale& sc, u64 c, u64 below, bool inclusive,
                                            Decimal& r) {
  const i32 five = -sc.k;
  if (SMALL || c < (u64{1} << 25)) {
    bool ok;
    if (five >= 0 && five <= 27)
      ok = shortest<Table::Exact, true>(sc, c, below, inclusive, r);
    else if (sc.k >= 1 && sc.k <= 24)
      ok = shortest<Table::Divisible, true>(sc, c, below, inclusive, r);
    else
      ok = shortest<Table::Approximate, true>(sc, c, below, inclusive, r);
    if (ORVA_LIKELY(ok)) return true;
  }
  if (five >= 0 && five <= 55) return shortest<Table::Exact, false>(sc, c, below, inclusive, r);
  if (sc.k >= 1 && sc.k <= 24) return shortest<Table::Divisible, false>(sc, c, below, inclusive, r);
  return shortest<Table::Approximate, false>(sc, c, below, inclusive, r);
}

// The shortest decimal of c * 2^q (0 < c < 2^54) whose interval reaches
// `below` units of 2^(q-2) under 4c and two above, its ends included when
// `inclusive`; false where the caller falls back. Mantissas below 2^25 try
// the power's high word first. SMALL: c is known to be below 2^25 (single
// and half precision).
template <bool SMALL = false>
ORVA_INLINE bool shortest_of(u64 c, i32 q, u64 below, bool inclusive, Decimal& r) {
  Scale sc;
  sc.k = below == 2 ? floor_log10_pow2(q) : floor_log10_three_quarters_pow2(q);
  const i32 five = -sc.k;  // the power of five of 10^-k
  if (five < table::SMALLEST_POWER_OF_FIVE || five > table::LARGEST_POWER_OF_FIVE) return false;
  const u64* g = table::POWER_OF_FIVE_128[five - table::SMALLEST_POWER_OF_FIVE];
  sc.g_hi = g[0];
  sc.g_lo = g[1];
  sc.h = q + floor_log2_pow10(five) + 1;
  if constexpr (SMALL) {
    if (ORVA_LIKELY(five >= 0 && five <= 27) &&
        ORVA_LIKELY((shortest<Table::Exact, true>(sc, c, below, inclusive, r))))
      return true;
  } else {
    if (ORVA_LIKELY(c >= (u64{1} << 25))) {
      if (ORVA_LIKELY(five >= 0 && five <= 55))
        return shortest<Table::Exact, false>(sc, c, below, inclusive, r);
      if (sc.k >= 1 && sc.k <= 24)
        return shortest<Table::Divisible, false>(sc, c, below, inclusive, r);
      return shortest<Table::Approximate, false>(sc, c, below, inclusive, r);
    }
  }
  return shortest_rest<SMALL>(sc, c, below, inclusive, r);
}

// The shortest decimal of a decoded float; false where the caller falls back.
ORVA_INLINE bool shortest_decimal(const decoder::Decoded& d, Decimal& r) {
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
    return false;
  }
  if (c == 0 || c >= (u64{1} << 54)) return false;
  return shortest_of(c, q, below, d.inclusive, r);
}

// The digits of r into buf (at least MAX_SIG_DIGITS bytes) as 0.digits *
// 10^exp.
ORVA_INLINE DigitsExp emit(const Decimal& r, MutBytes buf) {
  const usize n = ::orva::fmt::digits::decimal_length(r.digits);
  ::orva::fmt::digits::put_digits(reinterpret_cast<char*>(buf.ptr), r.digits, n);
  return DigitsExp{Bytes(buf.ptr, n), static_cast<i16>(r.k + static_cast<i32>(n))};
}

}  // namespace orva::num::imp::flt2dec::strategy::schubfach::detail

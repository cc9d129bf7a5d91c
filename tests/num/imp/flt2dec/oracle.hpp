// Reference digits for the float tests: std::to_chars (shortest) and glibc's
// snprintf (correctly rounded, half to even on the binary value), both in the
// 0.d1..dn * 10^k convention of the digit generators; an exact oracle for
// half precision, whose values and rounding midpoints are all integers once
// scaled by 10^28.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <orva/config.hpp>

namespace orva_test::flt {

using orva::i16;
using orva::u16;
using orva::u32;
using orva::u64;

struct Digits {
  std::string digits;
  int k;
  bool operator==(const Digits& o) const { return digits == o.digits && k == o.k; }
};

inline std::string show(const Digits& d) { return "0." + d.digits + "e" + std::to_string(d.k); }
inline void PrintTo(const Digits& d, std::ostream* os) { *os << show(d); }

// "d.ddde+XX" (either sign, any case) to digits and k.
inline Digits parse_sci(const std::string& s) {
  Digits d{"", 0};
  size_t i = 0;
  if (s[i] == '-') ++i;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] != '.') d.digits += s[i];
  }
  const int x = i < s.size() ? std::atoi(s.c_str() + i + 1) : 0;
  d.k = x + 1;
  return d;
}

// Increments a digit string; 99..9 becomes 1 one exponent up.
inline Digits incremented(Digits d) {
  size_t i = d.digits.size();
  while (i > 0 && d.digits[i - 1] == '9') --i;
  if (i == 0) return Digits{"1", d.k + 1};
  d.digits.resize(i);
  ++d.digits[i - 1];
  return d;
}

// The shortest digits. std::to_chars breaks an exact tie between the two
// nearest shortest candidates (a value whose exact expansion is one digit
// longer and ends in 5, e.g. 2^-25 = 2.98023223876953125e-8) to even; the
// library's shortest mode rounds such a tie up, so the oracle does too.
template <typename T>
Digits shortest(T v) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::scientific);
  Digits d = parse_sci(std::string(b, r.ptr));
  const int n = static_cast<int>(d.digits.size());
  char e[1100];
  std::snprintf(e, sizeof e, "%.*e", n, static_cast<double>(v));
  if (e[n + 1] != '5') return d;
  std::snprintf(e, sizeof e, "%.*e", 1000, static_cast<double>(v));
  std::string ex;
  for (const char* p = e; *p != 'e'; ++p)
    if (*p != '.') ex += *p;
  while (ex.back() == '0') ex.pop_back();
  if (static_cast<int>(ex.size()) == n + 1 && ex.back() == '5' && ex.compare(0, n, d.digits) == 0 &&
      parse_sci(e).k == d.k)
    return incremented(d);
  return d;
}

// n correctly rounded significant digits of an exactly representable value.
inline Digits exact(double v, int n) {
  std::vector<char> b(static_cast<size_t>(n) + 40);
  std::snprintf(b.data(), b.size(), "%.*e", n - 1, v);
  return parse_sci(b.data());
}

inline std::string fixed(double v, int p) {
  std::vector<char> b(static_cast<size_t>(p) + 400);
  std::snprintf(b.data(), b.size(), "%.*f", p, v);
  return b.data();
}

// Plain decimal of 0.digits * 10^k with at least `frac` fraction digits.
inline std::string plain(const Digits& d, int frac) {
  const int n = static_cast<int>(d.digits.size());
  std::string out;
  int have;
  if (d.k <= 0) {
    out = "0." + std::string(-d.k, '0') + d.digits;
    have = -d.k + n;
  } else if (d.k < n) {
    out = d.digits.substr(0, d.k) + "." + d.digits.substr(d.k);
    have = n - d.k;
  } else {
    out = d.digits + std::string(d.k - n, '0');
    have = 0;
    if (frac > 0) out += ".";
  }
  if (frac > have) out += std::string(frac - have, '0');
  return out;
}

// d1.d2..dne(k-1) with at least `frac` fraction digits.
inline std::string sci(const Digits& d, int frac, bool upper = false) {
  std::string out = d.digits.substr(0, 1);
  const int rest = static_cast<int>(d.digits.size()) - 1;
  if (rest > 0 || frac > 0) out += "." + d.digits.substr(1);
  if (frac > rest) out += std::string(frac - rest, '0');
  out += upper ? "E" : "e";
  out += std::to_string(d.k - 1);
  return out;
}

// --- half precision ---------------------------------------------------------

using u128 = unsigned __int128;

inline u128 pow10_128(int n) {
  u128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

constexpr int SCALE = 28;

// m * 2^e * 10^SCALE exactly (e >= -SCALE).
inline u128 scaled(u64 m, int e) {
  const u128 s = pow10_128(SCALE) * m;
  return e >= 0 ? s << e : s >> -e;
}

inline std::string to_string128(u128 x) {
  if (x == 0) return "0";
  std::string s;
  while (x != 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
    x /= 10;
  }
  return s;
}

inline Digits canonical(u128 c) {
  std::string s = to_string128(c);
  const int k = static_cast<int>(s.size()) - SCALE;
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  return Digits{s, k};
}

// The shortest digits that read back as the positive finite half `bits`,
// the nearest of them when two lengths tie (up on an exact tie).
inline Digits half_shortest(u16 bits) {
  const u64 frac = bits & 0x3FF;
  const int stored = (bits >> 10) & 0x1F;
  u64 m;
  int e;
  if (stored == 0) {
    m = frac;
    e = -24;
  } else {
    m = frac | 0x400;
    e = stored - 25;
  }
  // Midpoints at exponent e - 2, in units of 2^(e-2).
  const bool at_binade_start = stored > 1 && frac == 0;
  const u128 x = scaled(m * 4, e - 2);
  const u128 lo = scaled(m * 4 - (at_binade_start ? 1 : 2), e - 2);
  const u128 hi = scaled(m * 4 + 2, e - 2);
  const bool inclusive = (m & 1) == 0;
  const int ndig = static_cast<int>(to_string128(x).size());
  for (int n = 1; n <= ndig; ++n) {
    const u128 unit = pow10_128(ndig - n);
    const u128 down = x / unit * unit;
    const u128 up = down == x ? x : down + unit;
    auto inside = [&](u128 c) { return inclusive ? (lo <= c && c <= hi) : (lo < c && c < hi); };
    const bool d_ok = inside(down);
    const bool u_ok = inside(up);
    if (d_ok && u_ok) return canonical(x - down < up - x ? down : up);
    if (d_ok) return canonical(down);
    if (u_ok) return canonical(up);
  }
  return canonical(x);
}

inline double half_to_double(u16 bits) {
  return static_cast<double>(std::bit_cast<_Float16>(bits));
}

}  // namespace orva_test::flt

namespace orva_test::flt {

// Deterministic samples of positive finite values: random bit patterns, and
// the boundaries (subnormal edges, every power of two and of ten, the
// extremes) with their neighbours.
inline u64 next_random(u64& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

inline std::vector<double> double_samples(size_t random_count) {
  std::vector<double> v;
  auto with_neighbours = [&](double x) {
    if (!(x > 0) || x > 1.7976931348623157e308) return;
    const u64 b = std::bit_cast<u64>(x);
    v.push_back(x);
    if (b > 1) v.push_back(std::bit_cast<double>(b - 1));
    if (b < 0x7FEFFFFFFFFFFFFFull) v.push_back(std::bit_cast<double>(b + 1));
  };
  for (int e = -1074; e <= 1023; ++e) with_neighbours(std::ldexp(1.0, e));
  for (int e = -323; e <= 308; ++e)
    with_neighbours(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
  for (u64 b : {1ull, 2ull, 3ull, 0x000FFFFFFFFFFFFFull, 0x0010000000000000ull,
                0x7FEFFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFEull, 0x0000000000000FFFull})
    v.push_back(std::bit_cast<double>(b));
  for (double x :
       {0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 1e23, 9007199254740993.0, 5e-324, 2.2250738585072014e-308})
    with_neighbours(x);
  u64 s = 0x2545F4914F6CDD1Dull;
  while (v.size() < random_count) {
    const u64 b = next_random(s) & 0x7FFFFFFFFFFFFFFFull;
    if ((b >> 52) == 0x7FF || b == 0) continue;
    v.push_back(std::bit_cast<double>(b));
  }
  return v;
}

inline std::vector<float> float_samples(size_t random_count) {
  std::vector<float> v;
  auto with_neighbours = [&](float x) {
    if (!(x > 0) || x > 3.4028235e38f) return;
    const u32 b = std::bit_cast<u32>(x);
    v.push_back(x);
    if (b > 1) v.push_back(std::bit_cast<float>(b - 1));
    if (b < 0x7F7FFFFFu) v.push_back(std::bit_cast<float>(b + 1));
  };
  for (int e = -149; e <= 127; ++e) with_neighbours(std::ldexp(1.0f, e));
  for (int e = -45; e <= 38; ++e)
    with_neighbours(std::strtof(("1e" + std::to_string(e)).c_str(), nullptr));
  for (u32 b : {1u, 2u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu})
    v.push_back(std::bit_cast<float>(b));
  u64 s = 0x9E3779B97F4A7C15ull;
  while (v.size() < random_count) {
    const u32 b = static_cast<u32>(next_random(s)) & 0x7FFFFFFFu;
    if ((b >> 23) == 0xFF || b == 0) continue;
    v.push_back(std::bit_cast<float>(b));
  }
  return v;
}

}  // namespace orva_test::flt

// The two-character decimal texts "00" to "99" back to back, and writing
// numbers from them two digits at a time.
#pragma once

#include <orva/config.hpp>

namespace orva::fmt::digits {

struct PairTable {
  char d[200];
};
constexpr PairTable make_pairs() {
  PairTable t{};
  for (int i = 0; i < 100; ++i) {
    t.d[2 * i] = static_cast<char>('0' + i / 10);
    t.d[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}
inline constexpr PairTable DEC_DIGITS_LUT = make_pairs();

// 10^0 to 10^19.
struct Pow10Table {
  u64 v[20];
};
constexpr Pow10Table make_pow10() {
  Pow10Table t{};
  u64 p = 1;
  for (int i = 0; i < 20; ++i, p *= 10) t.v[i] = p;
  return t;
}
inline constexpr Pow10Table POW10 = make_pow10();

// The number of decimal digits of v >= 1: the bit length times log10 2 is
// that number or one less.
ORVA_INLINE usize decimal_length(u64 v) {
  const usize t = static_cast<usize>((64 - __builtin_clzll(v)) * 1233) >> 12;
  return t + (v >= POW10.v[t] ? 1 : 0);
}

// The two digits of k (below 100) at p.
ORVA_INLINE void put_pair(char* p, usize k) { __builtin_memcpy(p, &DEC_DIGITS_LUT.d[2 * k], 2); }

// The eight digits of v (below 10^8, leading zeros kept) at p, in 32-bit
// arithmetic.
ORVA_INLINE void put_8_digits(char* p, u32 v) {
  const u32 hi = v / 10000, lo = v % 10000;
  put_pair(p, hi / 100);
  put_pair(p + 2, hi % 100);
  put_pair(p + 4, lo / 100);
  put_pair(p + 6, lo % 100);
}

// The n decimal digits of v (v below 10^n, leading zeros kept) at p: blocks
// of eight from the end, then pairs.
ORVA_INLINE void put_digits(char* p, u64 v, usize n) {
  char* cur = p + n;
  while (n >= 8) {
    cur -= 8;
    put_8_digits(cur, static_cast<u32>(v % 100000000));
    v /= 100000000;
    n -= 8;
  }
  u32 w = static_cast<u32>(v);
  while (n >= 2) {
    cur -= 2;
    put_pair(cur, w % 100);
    w /= 100;
    n -= 2;
  }
  if (n == 1) *--cur = static_cast<char>('0' + w);
}

}  // namespace orva::fmt::digits

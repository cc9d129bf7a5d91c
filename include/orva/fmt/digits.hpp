// Decimal digits from the table of the two-character texts "00" to "99":
// the writers shared by the integer and float formatters, and the plain
// decimal of an integer that request fast paths render inline.
// Layer: freestanding
#pragma once

#include <immintrin.h>

#include <orva/config.hpp>
#include <orva/support/str.hpp>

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

// The decimal digits of n written backwards from `end` (returns the first):
// four digits per round while n >= 1000, then two, then one; "0" for 0.
template <typename U>
ORVA_INLINE char* write_backwards(U n, char* end) {
  char* cur = end;
  if constexpr (sizeof(U) == 1) {
    if (n >= 10) {
      cur -= 2;
      put_pair(cur, n % 100);
      n = static_cast<U>(n / 100);
      if (n != 0) *--cur = static_cast<char>('0' + n);
    } else {
      *--cur = static_cast<char>('0' + n);
    }
    return cur;
  } else {
    const bool zero = n == 0;
    while (n >= 1000) {
      const U q = static_cast<U>(n / 10000);
      const u32 r = static_cast<u32>(n - q * 10000);
      n = q;
      // r / 100 for r < 10000 as a 32-bit multiply and shift.
      const u32 hi = (r * 5243) >> 19;
      cur -= 4;
      put_pair(cur, hi);
      put_pair(cur + 2, r - hi * 100);
    }
    u32 m = static_cast<u32>(n);  // below 1000 now
    if (m >= 10) {
      const u32 hi = (m * 5243) >> 19;
      cur -= 2;
      put_pair(cur, m - hi * 100);
      m = hi;
    }
    if (m != 0 || zero) *--cur = static_cast<char>('0' + m);
    return cur;
  }
}

// Each nibble of the 32-bit x in a byte of its own, the lowest nibble in the
// lowest byte.
ORVA_INLINE u64 spread_nibbles(u64 x) {
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  return (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
}

// Nibble bytes to their characters: '0' + n, and past 9 the step to 'a' (or
// 'A'); n + 6 carries into bit 4 exactly when n > 9.
template <bool Upper>
ORVA_INLINE u64 nibble_chars(u64 n) {
  const u64 above9 = ((n + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  return n + 0x3030303030303030ull + above9 * (Upper ? 7 : 39);
}

// The hexadecimal digits of x without leading zeros ("0" for 0), the same
// characters the nibble-at-a-time loop writes, sixteen at once.
template <bool Upper>
ORVA_INLINE Str hex_digits(u64 x, char (&buf)[16]) {
  const u64 high = __builtin_bswap64(nibble_chars<Upper>(spread_nibbles(x >> 32)));
  const u64 low = __builtin_bswap64(nibble_chars<Upper>(spread_nibbles(x & 0xFFFFFFFFull)));
  // One 16-byte store, so that reading any part of the digits back is fed
  // from it.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(buf),
                   _mm_set_epi64x(static_cast<long long>(low), static_cast<long long>(high)));
  const usize n = x == 0 ? 1 : static_cast<usize>(67 - __builtin_clzll(x)) / 4;
  return Str(buf + 16 - n, n);
}

}  // namespace orva::fmt::digits

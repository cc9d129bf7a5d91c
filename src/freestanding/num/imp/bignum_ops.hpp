// The hot big-integer operations as inline functions for the digit
// generator's inner loops (the exported methods are interposable and would
// cost an indirect call per digit operation). The exported methods forward
// here, so there is one implementation.
#pragma once

#include <orva/num/imp/bignum.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>

namespace orva::num::imp::bignum::ops {

inline constexpr usize N = Big32x40::CAPACITY;

// A write at digit `i`: past the end is the caller's broken invariant.
ORVA_INLINE void check_index(usize i, const panic::Location& loc) {
  if (ORVA_UNLIKELY(i >= N)) panicking::panic_bounds_check(i, N, loc);
}

ORVA_INLINE void trim(Big32x40& x) {
  while (x.size > 1 && x.base[x.size - 1] == 0) --x.size;
}

ORVA_INLINE bool is_zero(const Big32x40& x) {
  for (usize i = 0; i < x.size; ++i) {
    if (x.base[i] != 0) return false;
  }
  return true;
}

ORVA_INLINE int cmp(const Big32x40& a, const Big32x40& b) {
  const usize sz = a.size > b.size ? a.size : b.size;
  for (usize i = sz; i > 0; --i) {
    if (a.base[i - 1] != b.base[i - 1]) return a.base[i - 1] < b.base[i - 1] ? -1 : 1;
  }
  return 0;
}

// The sign of (a + b) - c, without materialising the sum.
ORVA_INLINE int add_cmp(const Big32x40& a, const Big32x40& b, const Big32x40& c) {
  usize sz = a.size > b.size ? a.size : b.size;
  u32 sum[N + 1];
  u32 carry = 0;
  for (usize i = 0; i < sz; ++i) {
    const u64 s = static_cast<u64>(a.base[i]) + b.base[i] + carry;
    sum[i] = static_cast<u32>(s);
    carry = static_cast<u32>(s >> 32);
  }
  sum[sz] = carry;
  if (carry != 0) ++sz;
  if (c.size > sz) {
    for (usize i = c.size; i > sz; --i) {
      if (c.base[i - 1] != 0) return -1;
    }
  }
  for (usize i = sz; i > 0; --i) {
    const u32 ci = i - 1 < N ? c.base[i - 1] : 0;
    if (sum[i - 1] != ci) return sum[i - 1] < ci ? -1 : 1;
  }
  return 0;
}

ORVA_INLINE void add(Big32x40& a, const Big32x40& b) {
  const usize sz = a.size > b.size ? a.size : b.size;
  u32 carry = 0;
  for (usize i = 0; i < sz; ++i) {
    const u64 s = static_cast<u64>(a.base[i]) + b.base[i] + carry;
    a.base[i] = static_cast<u32>(s);
    carry = static_cast<u32>(s >> 32);
  }
  a.size = sz;
  if (carry != 0) {
    check_index(sz, ORVA_LOCATION());
    a.base[sz] = carry;
    a.size = sz + 1;
  }
}

ORVA_INLINE void sub(Big32x40& a, const Big32x40& b) {
  const usize sz = a.size > b.size ? a.size : b.size;
  u32 borrow = 0;
  for (usize i = 0; i < sz; ++i) {
    const u64 d = static_cast<u64>(a.base[i]) - b.base[i] - borrow;
    a.base[i] = static_cast<u32>(d);
    borrow = static_cast<u32>(d >> 63);
  }
  if (borrow != 0) panicking::panic("assertion failed: noborrow", ORVA_LOCATION());
  a.size = sz;
  trim(a);
}

ORVA_INLINE void mul_small(Big32x40& a, u32 m) {
  u64 carry = 0;
  for (usize i = 0; i < a.size; ++i) {
    const u64 p = static_cast<u64>(a.base[i]) * m + carry;
    a.base[i] = static_cast<u32>(p);
    carry = p >> 32;
  }
  if (carry != 0) {
    check_index(a.size, ORVA_LOCATION());
    a.base[a.size] = static_cast<u32>(carry);
    ++a.size;
  }
}

}  // namespace orva::num::imp::bignum::ops

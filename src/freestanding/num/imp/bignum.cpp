// Fixed-size big integers: schoolbook arithmetic on 32-bit digits with 64-bit
// intermediates. Digits at and above `size` are always zero, so comparisons
// and growth never need to clear anything.
#include <orva/num/imp/bignum.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>

#include "freestanding/num/imp/bignum_ops.hpp"

namespace orva::num::imp::bignum {

using ops::check_index;
using ops::N;
using ops::trim;

// Zero is stored as one zero digit, so size is 1 even when v is 0.
Big32x40 Big32x40::from_small(u32 v) {
  Big32x40 b{};
  b.size = 1;
  b.base[0] = v;
  return b;
}

// The low digit comes first: 2^32 becomes digits {0, 1} with size 2.
Big32x40 Big32x40::from_u64(u64 v) {
  Big32x40 b{};
  b.base[0] = static_cast<u32>(v);
  b.base[1] = static_cast<u32>(v >> 32);
  b.size = b.base[1] != 0 ? 2 : 1;
  return b;
}

// Bit 35 is bit 3 of digit 1. Positions past the capacity read as zero instead of panicking.
bool Big32x40::get_bit(usize i) const {
  const usize d = i / 32;
  if (d >= N) return false;
  return ((base[d] >> (i % 32)) & 1) != 0;
}

bool Big32x40::is_zero() const { return ops::is_zero(*this); }

usize Big32x40::bit_length() const {
  for (usize i = size; i > 0; --i) {
    // Zero digits are skipped because __builtin_clz is undefined for 0. For digits {0, 1} the
    // result is 32 + (32 - 31) = 33.
    if (base[i - 1] != 0)
      return (i - 1) * 32 + (32 - static_cast<usize>(__builtin_clz(base[i - 1])));
  }
  return 0;
}

Big32x40& Big32x40::add(const Big32x40& other) {
  ops::add(*this, other);
  return *this;
}

Big32x40& Big32x40::add_small(u32 other) {
  u64 s = static_cast<u64>(base[0]) + other;
  base[0] = static_cast<u32>(s);
  usize i = 1;
  // After the first digit only a carry of 1 can remain: 0xFFFFFFFF + 1 leaves 0 and adds 1 to
  // digit 1. When the loop ends, i is one past the last digit written.
  while ((s >> 32) != 0) {
    check_index(i, ORVA_LOCATION());
    s = static_cast<u64>(base[i]) + 1;
    base[i] = static_cast<u32>(s);
    ++i;
  }
  if (i > size) size = i;
  return *this;
}

// The other number must not be larger: a borrow left at the top panics, after the digits have been
// overwritten.
Big32x40& Big32x40::sub(const Big32x40& other) {
  ops::sub(*this, other);
  return *this;
}

// The size is not trimmed here, so multiplying by 0 leaves zero digits counted in it.
Big32x40& Big32x40::mul_small(u32 other) {
  ops::mul_small(*this, other);
  return *this;
}

// Splits the shift into whole digits and a remainder: 37 bits move everything up one digit, then 5
// bits.
Big32x40& Big32x40::mul_pow2(usize bits) {
  const usize digits = bits / 32;
  const unsigned shift = static_cast<unsigned>(bits % 32);
  if (digits >= N) panicking::panic("assertion failed: digits < 40", ORVA_LOCATION());
  // Whole digits first, top down so nothing is overwritten before it moves.
  if (digits != 0) {
    // Checked before any digit moves; only non-zero digits must fit, as zero ones can be dropped.
    for (usize i = size; i > 0; --i) {
      if (base[i - 1] != 0) check_index(i - 1 + digits, ORVA_LOCATION());
    }
    for (usize i = size; i > 0; --i) {
      if (i - 1 + digits < N) base[i - 1 + digits] = base[i - 1];
    }
    for (usize i = 0; i < digits; ++i) base[i] = 0;
    size += digits;
    if (size > N) size = N;
  }
  if (shift != 0) {
    const usize last = size;
    // Needs a non-zero shift, since shifting a 32-bit digit by 32 is undefined.
    const u32 overflow = base[last - 1] >> (32 - shift);
    if (overflow != 0) {
      check_index(last, ORVA_LOCATION());
      base[last] = overflow;
      size = last + 1;
    }
    // Runs top down because each digit takes bits from the still unshifted one below it.
    for (usize i = last - 1; i > digits; --i)
      base[i] = (base[i] << shift) | (base[i - 1] >> (32 - shift));
    base[digits] <<= shift;
  }
  trim(*this);
  return *this;
}

Big32x40& Big32x40::mul_pow5(usize e) {
  // 5^13 is the largest power of five in one digit.
  constexpr u32 POW5_13 = 1220703125;
  while (e >= 13) {
    mul_small(POW5_13);
    e -= 13;
  }
  // Fewer than 13 factors remain, so the product fits a digit. For e = 15 this is 25, after one
  // multiplication by 5^13.
  u32 rest = 1;
  for (usize i = 0; i < e; ++i) rest *= 5;
  return mul_small(rest);
}

Big32x40& Big32x40::mul_digits(Slice<const u32> other) {
  // Works on a copy, so `other` may be this number's own digits; the shorter
  // operand drives the outer loop.
  u32 self_digits[N];
  __builtin_memcpy(self_digits, base, sizeof self_digits);
  u32 ret[N] = {};
  const u32* aa = self_digits;
  usize alen = size;
  const u32* bb = other.ptr;
  usize blen = other.len;
  if (alen > blen) {
    const u32* const tp = aa;
    aa = bb;
    bb = tp;
    const usize tl = alen;
    alen = blen;
    blen = tl;
  }
  usize retsz = 0;
  for (usize i = 0; i < alen; ++i) {
    const u32 a = aa[i];
    if (a == 0) continue;
    u64 carry = 0;
    for (usize j = 0; j < blen; ++j) {
      check_index(i + j, ORVA_LOCATION());
      // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
      const u64 p = static_cast<u64>(a) * bb[j] + ret[i + j] + carry;
      ret[i + j] = static_cast<u32>(p);
      carry = p >> 32;
    }
    usize sz = blen;
    if (carry != 0) {
      check_index(i + sz, ORVA_LOCATION());
      ret[i + sz] = static_cast<u32>(carry);
      ++sz;
    }
    if (retsz < i + sz) retsz = i + sz;
  }
  __builtin_memcpy(base, ret, sizeof ret);
  // A zero product leaves retsz at 0, but a number keeps at least one digit.
  size = retsz == 0 ? 1 : retsz;
  trim(*this);
  return *this;
}

// Long division from the top digit, leaving the quotient in place and returning the remainder;
// other must not be 0. Since rem stays below other, each quotient digit fits 32 bits. For 2^32
// divided by 10, the top digit gives 0 remainder 1, the next 429496729 remainder 6, and trim drops
// the empty top digit.
u32 Big32x40::div_rem_small(u32 other) {
  u64 rem = 0;
  for (usize i = size; i > 0; --i) {
    const u64 cur = (rem << 32) | base[i - 1];
    base[i - 1] = static_cast<u32>(cur / other);
    rem = cur % other;
  }
  trim(*this);
  return static_cast<u32>(rem);
}

int Big32x40::cmp(const Big32x40& other) const { return ops::cmp(*this, other); }

}  // namespace orva::num::imp::bignum

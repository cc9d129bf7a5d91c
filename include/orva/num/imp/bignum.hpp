// Fixed-size unsigned big integers for the exact digit generator: at most 40
// digits of 32 bits (1280 bits), least significant digit first. Float inputs
// need at most about 1130 bits; running past the end is a broken caller and
// panics.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/slice.hpp>

namespace orva::num::imp::bignum {

struct Big32x40 {
  static constexpr usize CAPACITY = 40;

  // Digits in use; base[size..] are zero. A zero value may have size 1.
  usize size;
  u32 base[CAPACITY];

  ORVA_EXPORT static Big32x40 from_small(u32 v);
  ORVA_EXPORT static Big32x40 from_u64(u64 v);

  Slice<const u32> digits() const { return Slice<const u32>(base, size); }
  ORVA_EXPORT bool get_bit(usize i) const;
  ORVA_EXPORT bool is_zero() const;
  // Bits needed to represent the value; 0 for zero.
  ORVA_EXPORT usize bit_length() const;

  ORVA_EXPORT Big32x40& add(const Big32x40& other);
  ORVA_EXPORT Big32x40& add_small(u32 other);
  // Panics "assertion failed: noborrow" when other > self.
  ORVA_EXPORT Big32x40& sub(const Big32x40& other);
  ORVA_EXPORT Big32x40& mul_small(u32 other);
  ORVA_EXPORT Big32x40& mul_pow2(usize bits);
  ORVA_EXPORT Big32x40& mul_pow5(usize e);
  // Multiplies by the little-endian digit sequence `other`.
  ORVA_EXPORT Big32x40& mul_digits(Slice<const u32> other);
  // Divides in place by a non-zero digit; returns the remainder.
  ORVA_EXPORT u32 div_rem_small(u32 other);

  // -1, 0 or 1.
  ORVA_EXPORT int cmp(const Big32x40& other) const;
  friend bool operator==(const Big32x40& a, const Big32x40& b) { return a.cmp(b) == 0; }
  friend bool operator<(const Big32x40& a, const Big32x40& b) { return a.cmp(b) < 0; }
  friend bool operator<=(const Big32x40& a, const Big32x40& b) { return a.cmp(b) <= 0; }
  friend bool operator>(const Big32x40& a, const Big32x40& b) { return a.cmp(b) > 0; }
  friend bool operator>=(const Big32x40& a, const Big32x40& b) { return a.cmp(b) >= 0; }
};
static_assert(sizeof(Big32x40) == 168 && offsetof(Big32x40, base) == 8);

}  // namespace orva::num::imp::bignum

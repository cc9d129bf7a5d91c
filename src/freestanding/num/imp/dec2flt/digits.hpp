// Reading decimal digits eight at a time.
#pragma once

#include <orva/config.hpp>
#include <orva/support/unaligned.hpp>

namespace orva::num::imp::dec2flt {

// Adding 0x46 carries into a byte's top bit exactly when the byte is above
// '9'; subtracting 0x30 borrows into it when the byte is below '0'.
ORVA_INLINE bool is_8digits(u64 v) {
  const u64 a = v + 0x4646464646464646ull;
  const u64 b = v - 0x3030303030303030ull;
  return ((a | b) & 0x8080808080808080ull) == 0;
}

// The value of eight digits, first digit in the low byte: pairs, then
// quadruples, then the whole, by multiply-and-add lanes.
ORVA_INLINE u32 parse_8digits(u64 v) {
  constexpr u64 MASK = 0x000000FF000000FFull;
  constexpr u64 MUL1 = 0x000F424000000064ull;  // 100 + (1000000 << 32)
  constexpr u64 MUL2 = 0x0000271000000001ull;  // 1 + (10000 << 32)
  v -= 0x3030303030303030ull;
  v = (v * 10) + (v >> 8);
  const u64 v1 = (v & MASK) * MUL1;
  const u64 v2 = ((v >> 16) & MASK) * MUL2;
  return u32((v1 + v2) >> 32);
}

ORVA_INLINE bool is_digit(u8 c) { return u8(c - '0') < 10; }

}  // namespace orva::num::imp::dec2flt

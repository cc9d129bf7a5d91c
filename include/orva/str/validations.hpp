// The UTF-8 validator and the small decoding helpers every text walker uses.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/str/error.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva::str::validations {

// Width of the sequence a byte starts: 0 for bytes that never lead
// (continuations 0x80-0xBF, the overlong leads C0 C1, and F5-FF).
inline constexpr u8 UTF8_CHAR_WIDTH[256] = {
#define ORVA_W16(x) x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x
    ORVA_W16(1), ORVA_W16(1), ORVA_W16(1), ORVA_W16(1), ORVA_W16(1), ORVA_W16(1), ORVA_W16(1),
    ORVA_W16(1), ORVA_W16(0), ORVA_W16(0), ORVA_W16(0), ORVA_W16(0), 0,           0,
    2,           2,           2,           2,           2,           2,           2,
    2,           2,           2,           2,           2,           2,           2,
    ORVA_W16(2), ORVA_W16(3), 4,           4,           4,           4,           4,
    0,           0,           0,           0,           0,           0,           0,
    0,           0,           0,           0,
#undef ORVA_W16
};

constexpr usize utf8_char_width(u8 b) { return UTF8_CHAR_WIDTH[b]; }
constexpr bool is_continuation(u8 b) { return static_cast<i8>(b) < -64; }

// Checks that `v` is UTF-8; on failure says where and how.
ORVA_EXPORT Result<void, Utf8Error> run_utf8_validation(Bytes v);

// Decodes the character at *p of valid UTF-8 and advances p past it. Any
// byte type, so that compile-time code can walk a string literal.
template <typename B>
ORVA_INLINE constexpr char32_t next_code_point(const B*& p) {
  static_assert(sizeof(B) == 1);
  u32 x = static_cast<u8>(*p++);
  if (x < 0x80) return x;
  u32 y = static_cast<u8>(*p++) & 0x3F;
  if (x < 0xE0) return ((x & 0x1F) << 6) | y;
  u32 z = static_cast<u8>(*p++) & 0x3F;
  if (x < 0xF0) return ((x & 0x0F) << 12) | (y << 6) | z;
  u32 w = static_cast<u8>(*p++) & 0x3F;
  return ((x & 0x07) << 18) | (y << 12) | (z << 6) | w;
}

// Decodes the character that ends just before *p of valid UTF-8 and moves p
// back to its first byte.
ORVA_INLINE char32_t next_code_point_reverse(const u8*& p) {
  const u8* q = p - 1;
  while (is_continuation(*q)) --q;
  const u8* start = q;
  char32_t c = next_code_point(q);
  p = start;
  return c;
}

}  // namespace orva::str::validations

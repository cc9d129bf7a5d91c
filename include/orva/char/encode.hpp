// Encoding one character as UTF-8 or UTF-16.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/slice.hpp>

namespace orva::char_ {

inline constexpr char32_t MAX = 0x10FFFF;
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

constexpr usize len_utf8(u32 code) {
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}
constexpr usize len_utf16(u32 code) { return code < 0x10000 ? 1 : 2; }

// Writes the 1-4 bytes of `code` at dst (which must have room) and returns
// how many. Surrogate code points encode like any other (generalised UTF-8).
ORVA_INLINE constexpr usize encode_utf8_raw_unchecked(u32 code, u8* dst) {
  if (code < 0x80) {
    dst[0] = static_cast<u8>(code);
    return 1;
  }
  if (code < 0x800) {
    dst[0] = static_cast<u8>(0xC0 | (code >> 6));
    dst[1] = static_cast<u8>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    dst[0] = static_cast<u8>(0xE0 | (code >> 12));
    dst[1] = static_cast<u8>(0x80 | ((code >> 6) & 0x3F));
    dst[2] = static_cast<u8>(0x80 | (code & 0x3F));
    return 3;
  }
  dst[0] = static_cast<u8>(0xF0 | (code >> 18));
  dst[1] = static_cast<u8>(0x80 | ((code >> 12) & 0x3F));
  dst[2] = static_cast<u8>(0x80 | ((code >> 6) & 0x3F));
  dst[3] = static_cast<u8>(0x80 | (code & 0x3F));
  return 4;
}

ORVA_INLINE constexpr usize encode_utf16_raw_unchecked(u32 code, u16* dst) {
  if (code < 0x10000) {
    dst[0] = static_cast<u16>(code);
    return 1;
  }
  code -= 0x10000;
  dst[0] = static_cast<u16>(0xD800 | (code >> 10));
  dst[1] = static_cast<u16>(0xDC00 | (code & 0x3FF));
  return 2;
}

// Encodes into the front of `dst` and returns the written part; panics when
// `dst` is shorter than the encoding.
ORVA_EXPORT Slice<u8> encode_utf8_raw(u32 code, Slice<u8> dst);
ORVA_EXPORT Slice<u16> encode_utf16_raw(u32 code, Slice<u16> dst);

// The reports of a too-short destination.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void encode_utf8_panic(u32 code, usize len, usize dst_len);
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void encode_utf16_panic(u32 code, usize len, usize dst_len);

}  // namespace orva::char_

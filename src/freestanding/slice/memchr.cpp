// Word-at-a-time byte search. A word w holds byte x when v = w ^ (x * 0x01..)
// has a zero byte, and v has a zero byte exactly when
// (v - 0x01..) & ~v & 0x80.. is non-zero (the borrow out of a zero byte is
// the only way to set its top bit while ~v has it set).
#include <orva/slice/memchr.hpp>
#include <orva/support/unaligned.hpp>

namespace orva::slice::memchr {

namespace {

constexpr u64 LO = 0x0101010101010101ull;
constexpr u64 HI = 0x8080808080808080ull;

ORVA_INLINE bool contains_zero_byte(u64 v) { return ((v - LO) & ~v & HI) != 0; }

// Bytes to skip before p + n is 8-aligned, capped at len.
ORVA_INLINE usize align_offset(const u8* p, usize len) {
  usize off = (8 - (reinterpret_cast<usize>(p) & 7)) & 7;
  return off < len ? off : len;
}

}  // namespace

Option<usize> memchr_aligned(u8 x, Bytes text) {
  const u8* p = text.ptr;
  const usize len = text.len;
  usize i = align_offset(p, len);
  for (usize j = 0; j < i; ++j)
    if (p[j] == x) return j;

  if (len - i >= 16) {
    const u64 repeated = LO * x;
    while (i + 16 <= len) {
      u64 u = load_unaligned<u64>(p + i) ^ repeated;
      u64 v = load_unaligned<u64>(p + i + 8) ^ repeated;
      if (contains_zero_byte(u) || contains_zero_byte(v)) break;
      i += 16;
    }
  }
  for (; i < len; ++i)
    if (p[i] == x) return i;
  return None;
}

Option<usize> memrchr(u8 x, Bytes text) {
  const u8* p = text.ptr;
  const usize len = text.len;
  // [0, prefix) is before the first aligned address; [end, len) is the tail
  // beyond the last whole 16-byte group.
  const usize prefix = align_offset(p, len);
  const usize end = len - (len - prefix) % 16;

  for (usize i = len; i > end;) {
    --i;
    if (p[i] == x) return i;
  }
  usize off = end;
  const u64 repeated = LO * x;
  while (off > prefix) {
    u64 u = load_unaligned<u64>(p + off - 16) ^ repeated;
    u64 v = load_unaligned<u64>(p + off - 8) ^ repeated;
    if (contains_zero_byte(u) || contains_zero_byte(v)) break;
    off -= 16;
  }
  for (usize i = off; i > 0;) {
    --i;
    if (p[i] == x) return i;
  }
  return None;
}

}  // namespace orva::slice::memchr

// Character count of UTF-8 text for padding decisions.
#pragma once

#include <orva/str/count.hpp>
#include <orva/support/str.hpp>
#include <orva/support/unaligned.hpp>

namespace orva::fmt::detail {

// Continuation bytes (10xxxxxx) among the bytes of a word: bit 7 set and
// bit 6 clear, tested for all eight bytes at once.
ORVA_INLINE usize continuation_bytes(u64 w) {
  return static_cast<usize>(__builtin_popcountll(w & ~(w << 1) & 0x8080808080808080ull));
}

// Bytes that are not continuation bytes (0x80-0xBF): short texts a word at
// a time (the last word overlaps the one before, its repeated bytes shifted
// out, so no byte outside the text is read), from 32 bytes on with the
// vector counter.
ORVA_INLINE usize char_count(Str s) {
  if (s.len >= 32) return str::count::do_count_chars(s);
  const u8* p = reinterpret_cast<const u8*>(s.ptr);
  usize cont = 0;
  if (s.len >= 8) {
    usize i = 0;
    for (; i + 8 <= s.len; i += 8) cont += continuation_bytes(load_unaligned<u64>(p + i));
    if (i != s.len)
      cont += continuation_bytes(load_unaligned<u64>(p + s.len - 8) >> (8 * (8 - (s.len - i))));
  } else if (s.len >= 4) {
    const u64 lo = load_unaligned<u32>(p);
    const u64 hi = u64{load_unaligned<u32>(p + s.len - 4)} >> (8 * (8 - s.len));
    cont = continuation_bytes(lo | (hi << 32));
  } else {
    for (usize i = 0; i < s.len; ++i) cont += (p[i] & 0xC0) == 0x80;
  }
  return s.len - cont;
}

}  // namespace orva::fmt::detail

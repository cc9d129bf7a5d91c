// Copies of a few bytes, as text sinks take them: formatted output arrives
// in pieces of a handful of bytes, where a call into memcpy costs more than
// the copy. Two overlapping moves of a fixed size cover every length in a
// class, and every byte read or written lies within [0, n).
// Layer: freestanding
#pragma once

#include <orva/config.hpp>

namespace orva {

ORVA_INLINE void copy_short(void* dst, const void* src, usize n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  if (n >= 16) {
    if (n > 32) {
      __builtin_memcpy(d, s, n);
      return;
    }
    __builtin_memcpy(d, s, 16);
    __builtin_memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    __builtin_memcpy(d, s, 8);
    __builtin_memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    __builtin_memcpy(d, s, 4);
    __builtin_memcpy(d + n - 4, s + n - 4, 4);
  } else if (n != 0) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

}  // namespace orva

// Byte search forwards and backwards (the C library's vector search).
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::slice::memchr {

// Index of the first occurrence of `x`, or none.
ORVA_EXPORT Option<usize> memchr_aligned(u8 x, Bytes text);
// Index of the last occurrence of `x`, or none.
ORVA_EXPORT Option<usize> memrchr(u8 x, Bytes text);

// The public forward search: short texts are not worth the word setup.
inline Option<usize> memchr(u8 x, Bytes text) {
  if (text.len < 16) {
    for (usize i = 0; i < text.len; ++i)
      if (text.ptr[i] == x) return i;
    return None;
  }
  return memchr_aligned(x, text);
}

}  // namespace orva::slice::memchr

// Byte search forwards and backwards through the C library's memchr and
// memrchr, which the loader resolves to the vector variant for this CPU
// (32 or 64 bytes per compare, four compares per round). They return the same
// index as a word-at-a-time loop, at several times its speed on long ranges.
#include <orva/slice/memchr.hpp>

extern "C" void* memrchr(const void* s, int c, __SIZE_TYPE__ n) noexcept;

namespace orva::slice::memchr {

// Both C functions require a valid pointer even for a length of 0, which an
// empty range need not carry.
Option<usize> memchr_aligned(u8 x, Bytes text) {
  if (text.len == 0) return None;
  const void* hit = __builtin_memchr(text.ptr, x, text.len);
  if (hit == nullptr) return None;
  return static_cast<usize>(static_cast<const u8*>(hit) - text.ptr);
}

Option<usize> memrchr(u8 x, Bytes text) {
  if (text.len == 0) return None;
  const void* hit = ::memrchr(text.ptr, x, text.len);
  if (hit == nullptr) return None;
  return static_cast<usize>(static_cast<const u8*>(hit) - text.ptr);
}

}  // namespace orva::slice::memchr

// Reads of a whole machine value from any address: one plain move on x86-64,
// and the form the compiler may merge into the vector and word-at-a-time
// loops. Values are in the machine's byte order (little-endian), which is the
// order of every number the library's own encodings carry.
// Layer: freestanding
#pragma once

#include <type_traits>

#include <orva/config.hpp>

namespace orva {

template <typename T>
ORVA_INLINE T load_unaligned(const void* p) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace orva

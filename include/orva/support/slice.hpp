// Typed slices: {pointer, length}, passed by value.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>

namespace orva {

// Borrows its elements: a copy shares them, nothing is freed, and indexes are not checked.
template <typename T>
struct Slice {
  T* ptr;
  usize len;

  // The empty slice gets a non-null, aligned address that must not be dereferenced.
  Slice() : ptr(reinterpret_cast<T*>(alignof(T))), len(0) {}
  constexpr Slice(T* p, usize n) : ptr(p), len(n) {}
  template <usize N>
  constexpr Slice(T (&a)[N]) : ptr(a), len(N) {}

  constexpr usize size() const { return len; }
  constexpr bool empty() const { return len == 0; }
  constexpr T& operator[](usize i) const { return ptr[i]; }
  constexpr T* begin() const { return ptr; }
  constexpr T* end() const { return ptr + len; }
  // Needs from <= to <= len, or the unsigned length wraps. sub(2, 5) gives ptr + 2 and length 3.
  constexpr Slice sub(usize from, usize to) const { return Slice(ptr + from, to - from); }
  constexpr Slice from(usize i) const { return Slice(ptr + i, len - i); }
  constexpr Slice first(usize n) const { return Slice(ptr, n); }
  constexpr operator Slice<const T>() const { return Slice<const T>(ptr, len); }
};

using MutBytes = Slice<u8>;

}  // namespace orva

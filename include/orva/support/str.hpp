// Borrowed text and byte slices: the two-word {pointer, length} values that
// cross the ABI by value. A `Str` always holds UTF-8 when the library made it;
// `Bytes` makes no such promise.
// Layer: freestanding
#pragma once

#include <concepts>

#include <orva/config.hpp>

namespace orva {

namespace detail {
// A contiguous view of one-byte elements of type E: std::string_view,
// std::string, std::span, std::vector and the like.
template <typename V, typename E>
concept ContiguousOf = requires(const V& v) {
  { v.data() } -> std::convertible_to<const E*>;
  { v.size() } -> std::convertible_to<usize>;
};
// A type made from a pointer and a length, as the views above are.
template <typename V, typename E>
concept MadeFromPointerAndLength = ContiguousOf<V, E> && requires(const E* p, usize n) {
  V(p, n);
};
}  // namespace detail

// Empty slices point here: never null, as compiled code expects.
inline constexpr u8 EMPTY_SLICE_BYTE[1] = {0};

struct Bytes {
  const u8* ptr;
  usize len;

  constexpr Bytes() : ptr(EMPTY_SLICE_BYTE), len(0) {}
  constexpr Bytes(const u8* p, usize n) : ptr(p), len(n) {}
  Bytes(const void* p, usize n) : ptr(static_cast<const u8*>(p)), len(n) {}
  // The bytes of a contiguous view of bytes or chars (the view must outlive
  // the slice), and back: `std::span<const u8>(b)`, `std::string(b)`.
  template <typename V>
  requires(detail::ContiguousOf<V, u8> || detail::ContiguousOf<V, char>) explicit Bytes(const V& v)
      : Bytes(static_cast<const void*>(v.data()), v.size()) {}
  template <typename V>
  requires(detail::MadeFromPointerAndLength<V, u8> ||
           detail::MadeFromPointerAndLength<V, char>) explicit
  operator V() const {
    if constexpr (detail::MadeFromPointerAndLength<V, u8>)
      return V(ptr, len);
    else
      return V(reinterpret_cast<const char*>(ptr), len);
  }

  constexpr usize size() const { return len; }
  constexpr bool empty() const { return len == 0; }
  constexpr const u8& operator[](usize i) const { return ptr[i]; }
  constexpr const u8* begin() const { return ptr; }
  constexpr const u8* end() const { return ptr + len; }
  // Unchecked sub-slice; callers check bounds.
  constexpr Bytes sub(usize from, usize to) const { return Bytes(ptr + from, to - from); }
  constexpr Bytes from(usize i) const { return Bytes(ptr + i, len - i); }
  constexpr Bytes first(usize n) const { return Bytes(ptr, n); }
};
static_assert(sizeof(Bytes) == 16 && alignof(Bytes) == 8);

struct Str {
  const char* ptr;
  usize len;

  constexpr Str() : ptr(""), len(0) {}
  constexpr Str(const char* p, usize n) : ptr(p), len(n) {}
  template <usize N>
  constexpr Str(const char (&lit)[N]) : ptr(lit), len(N - 1) {}
  // The text of a contiguous view of chars (the view must outlive the slice),
  // and back: `Str(std::string_view(...))`, `std::string(s)`.
  template <typename V>
  requires detail::ContiguousOf<V, char>
  constexpr explicit Str(const V& v) : ptr(v.data()), len(v.size()) {}
  template <typename V>
  requires detail::MadeFromPointerAndLength<V, char>
  constexpr explicit operator V() const { return V(ptr, len); }

  // Length of a NUL-terminated string, usable in constant evaluation.
  static constexpr Str from_cstr(const char* s) {
    usize n = 0;
    while (s[n] != 0) ++n;
    return Str(s, n);
  }
  // Caller guarantees the bytes are UTF-8.
  static Str from_utf8_unchecked(Bytes b) {
    return Str(reinterpret_cast<const char*>(b.ptr), b.len);
  }

  constexpr usize size() const { return len; }
  constexpr bool empty() const { return len == 0; }
  constexpr const char* begin() const { return ptr; }
  constexpr const char* end() const { return ptr + len; }
  constexpr char operator[](usize i) const { return ptr[i]; }
  Bytes bytes() const { return Bytes(ptr, len); }
  constexpr Str sub(usize from, usize to) const { return Str(ptr + from, to - from); }

  friend constexpr bool operator==(Str a, Str b) {
    if (a.len != b.len) return false;
    for (usize i = 0; i < a.len; ++i)
      if (a.ptr[i] != b.ptr[i]) return false;
    return true;
  }
};
static_assert(sizeof(Str) == 16 && alignof(Str) == 8);

}  // namespace orva

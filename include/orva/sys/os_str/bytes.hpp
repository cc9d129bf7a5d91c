// The bytes behind OS strings: on Linux any byte sequence, borrowed (Slice)
// or owned (Buf).
#pragma once

#include <utility>

#include <orva/borrow.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/string.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>
#include <orva/vec.hpp>

namespace orva::sys::os_str::bytes {

class Buf;
struct Halves;

// A borrowed byte range.
class Slice {
 public:
  constexpr Slice() = default;
  constexpr explicit Slice(Bytes b) : inner_(b) {}
  static Slice from_str(Str s) { return Slice(Bytes(reinterpret_cast<const u8*>(s.ptr), s.len)); }
  static constexpr Slice from_encoded_bytes_unchecked(Bytes b) { return Slice(b); }

  constexpr Bytes as_encoded_bytes() const { return inner_; }
  constexpr usize len() const { return inner_.len; }
  constexpr bool is_empty() const { return inner_.len == 0; }

  // The text if the bytes are valid UTF-8.
  ORVA_EXPORT Option<Str> to_str() const;
  // Borrowed when valid, else an owned copy with U+FFFD for each invalid sequence.
  ORVA_EXPORT borrow::Cow<Str> to_string_lossy() const;
  ORVA_EXPORT Buf to_owned() const;

  // Whether `index` may split the string (see the definition in the source).
  ORVA_EXPORT bool is_public_boundary(usize index) const;
  // Panics with "byte index N is not an OsStr boundary".
  ORVA_EXPORT Halves split_at(usize index) const;
  Option<Halves> split_at_checked(usize index) const;

  ORVA_EXPORT Buf to_ascii_lowercase() const;
  ORVA_EXPORT Buf to_ascii_uppercase() const;
  ORVA_EXPORT bool eq_ignore_ascii_case(Slice other) const;

  friend bool operator==(Slice a, Slice b) {
    return a.inner_.len == b.inner_.len &&
           __builtin_memcmp(a.inner_.ptr, b.inner_.ptr, a.inner_.len) == 0;
  }

 private:
  Bytes inner_;
};
static_assert(sizeof(Slice) == 16);

struct Halves {
  Slice first, second;
};

inline Option<Halves> Slice::split_at_checked(usize index) const {
  if (!is_public_boundary(index)) return None;
  return Halves{Slice(inner_.first(index)), Slice(inner_.from(index))};
}

// An owned growable byte vector.
class Buf {
 public:
  Buf() = default;
  explicit Buf(vec::Vec<u8>&& v) : inner_(std::move(v)) {}
  static Buf with_capacity(usize n) { return Buf(vec::Vec<u8>::with_capacity(n)); }
  static Buf from_str(Str s) {
    return Buf(
        vec::Vec<u8>::from_slice(orva::Slice<const u8>(reinterpret_cast<const u8*>(s.ptr), s.len)));
  }
  static Buf from_string(string::String&& s) { return Buf(s.into_bytes()); }
  static Buf from_encoded_bytes_unchecked(vec::Vec<u8>&& v) { return Buf(std::move(v)); }

  Buf(Buf&&) noexcept = default;
  Buf& operator=(Buf&&) noexcept = default;
  Buf clone() const { return Buf(vec::Vec<u8>::from_slice(inner_.as_slice())); }

  bytes::Slice as_slice() const { return bytes::Slice(Bytes(inner_.data(), inner_.len())); }
  usize len() const { return inner_.len(); }
  usize capacity() const { return inner_.capacity(); }
  bool is_empty() const { return inner_.len() == 0; }
  void clear() { inner_.set_len(0); }
  void reserve(usize n) { inner_.reserve(n); }
  void reserve_exact(usize n) { inner_.reserve_exact(n); }
  void push(bytes::Slice s) {
    Bytes b = s.as_encoded_bytes();
    inner_.extend_from_slice(orva::Slice<const u8>(b.ptr, b.len));
  }
  void push_str(Str s) { push(bytes::Slice::from_str(s)); }
  vec::Vec<u8> into_encoded_bytes() && { return std::move(inner_); }
  vec::Vec<u8>& as_mut_vec() { return inner_; }

  // The text if valid UTF-8; otherwise the buffer comes back unchanged.
  ORVA_EXPORT Result<string::String, Buf> into_string() &&;
  // Shrinks to the length (freeing an empty block) and gives up the block:
  // {pointer, length} of an exact-size allocation.
  struct Boxed {
    u8* ptr;
    usize len;
  };
  ORVA_EXPORT Boxed into_boxed_os_str() &&;
  static Buf from_boxed(Boxed b) { return Buf(vec::Vec<u8>::from_raw_parts(b.ptr, b.len, b.len)); }

  // Text sink of the formatting engine; appending never fails.
  fmt::Result write_str(Str s) {
    push_str(s);
    return fmt::RESULT_OK;
  }

  friend bool operator==(const Buf& a, const Buf& b) { return a.as_slice() == b.as_slice(); }

 private:
  vec::Vec<u8> inner_;
};
static_assert(sizeof(Buf) == 24);

}  // namespace orva::sys::os_str::bytes

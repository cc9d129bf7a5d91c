// WTF-8: generalised UTF-8 that may also hold surrogate code points
// (U+D800-U+DFFF as the three bytes ED A0..BF 80..BF), for text that came
// from UTF-16 which may be ill-formed.
// Layer: allocation
#pragma once

#include <source_location>

#include <orva/borrow.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/panic/location.hpp>
#include <orva/string.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/vec.hpp>

namespace orva::wtf8 {

class Wtf8Buf;

// Borrowed WTF-8 bytes.
struct Wtf8 {
  const u8* ptr;
  usize len;

  Bytes as_bytes() const { return Bytes(ptr, len); }
  // Byte offset of the first surrogate form at or after `from`, if any.
  ORVA_EXPORT Option<usize> next_surrogate(usize from) const;
  bool is_utf8() const { return next_surrogate(0).is_none(); }
  bool is_code_point_boundary(usize i) const {
    return i == 0 || i == len || (i < len && !str::validations::is_continuation(ptr[i]));
  }

  // Borrowed text without surrogates; otherwise a copy with U+FFFD for each.
  ORVA_EXPORT borrow::Cow<Str> to_string_lossy() const;
  ORVA_EXPORT Wtf8Buf to_owned() const;
  ORVA_EXPORT void clone_into(Wtf8Buf& target) const;

  // Bytes [begin, end); panics, with `loc`, when the range is out of bounds,
  // reversed, or cuts a code point.
  ORVA_EXPORT Wtf8 slice_at(usize begin, usize end, const panic::Location& loc) const;
  Wtf8 slice(usize begin, usize end,
             std::source_location sl = std::source_location::current()) const {
    const panic::Location loc{Str::from_cstr(sl.file_name()), sl.line(), sl.column()};
    return slice_at(begin, end, loc);
  }
};
static_assert(sizeof(Wtf8) == 16);

class Wtf8Buf {
 public:
  vec::Vec<u8> bytes;
  bool known_utf8 = true;

  Wtf8Buf() = default;
  Wtf8Buf(Wtf8Buf&&) noexcept = default;
  Wtf8Buf& operator=(Wtf8Buf&&) noexcept = default;

  static Wtf8Buf with_capacity(usize n) {
    Wtf8Buf b;
    b.bytes = vec::Vec<u8>::with_capacity(n);
    return b;
  }
  static Wtf8Buf from_str(Str s) {
    Wtf8Buf b;
    b.bytes = vec::Vec<u8>::from_slice(Slice<const u8>(reinterpret_cast<const u8*>(s.ptr), s.len));
    return b;
  }
  static Wtf8Buf from_string(string::String&& s) {
    Wtf8Buf b;
    b.bytes = s.into_bytes();
    return b;
  }
  // Decodes UTF-16: pairs join, each unpaired surrogate is kept as its
  // three-byte form.
  ORVA_EXPORT static Wtf8Buf from_wide(Slice<const u16> units);

  Wtf8 as_slice() const { return Wtf8{bytes.data(), bytes.len()}; }
  usize len() const { return bytes.len(); }
  usize capacity() const { return bytes.capacity(); }

  void push_str(Str s) {
    bytes.extend_from_slice(Slice<const u8>(reinterpret_cast<const u8*>(s.ptr), s.len));
  }
  // Appends the generalised UTF-8 form; known_utf8 is left as it is, so the
  // caller answers for it.
  ORVA_EXPORT void push_code_point_unchecked(u32 code_point);

  // The bytes as a string when they hold no surrogate; otherwise the
  // buffer back, unchanged.
  ORVA_EXPORT Result<string::String, Wtf8Buf> into_string() &&;
  // Every surrogate replaced in place by U+FFFD (the same three bytes long).
  ORVA_EXPORT string::String into_string_lossy() &&;
};

// "byte index {} is not a code point boundary" and the bounds messages of
// text slicing.
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void slice_error_fail(Wtf8 s, usize begin, usize end,
                                                          const panic::Location& loc);

}  // namespace orva::wtf8

namespace orva::fmt {
template <>
struct Display<wtf8::Wtf8> {
  ORVA_EXPORT static Result fmt(const wtf8::Wtf8& s, Formatter& f);
};
template <>
struct Display<wtf8::Wtf8Buf> {
  static Result fmt(const wtf8::Wtf8Buf& b, Formatter& f) {
    return Display<wtf8::Wtf8>::fmt(b.as_slice(), f);
  }
};
}  // namespace orva::fmt

// The growable string: a byte vector that always holds valid UTF-8.
// Layer: allocation
#pragma once

#include <orva/char/encode.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/raw_vec.hpp>
#include <orva/str/error.hpp>
#include <orva/str/pattern.hpp>
#include <orva/str/validations.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>
#include <orva/vec.hpp>

namespace orva::borrow {
template <typename T>
struct Cow;
}

namespace orva::string {

using collections::TryReserveError;
using str::Utf8Error;

struct FromUtf16Error {
  enum class Kind : u8 { LoneSurrogate = 0, OddBytes = 1 };
  Kind kind;
  friend constexpr bool operator==(FromUtf16Error a, FromUtf16Error b) { return a.kind == b.kind; }
};
static_assert(sizeof(FromUtf16Error) == 1);

class String;
class Drain;
class IntoChars;

// Bytes that were rejected as UTF-8, handed back with the reason.
class FromUtf8Error {
 public:
  vec::Vec<u8> bytes;
  Utf8Error error;

  Bytes as_bytes() const { return Bytes(bytes.data(), bytes.len()); }
  vec::Vec<u8> into_bytes() { return static_cast<vec::Vec<u8>&&>(bytes); }
  const Utf8Error& utf8_error() const { return error; }
  // The bytes up to the error copied, the rest converted lossily.
  ORVA_EXPORT String into_utf8_lossy();
};

class String {
 public:
  vec::Vec<u8> vec;

  String() = default;
  String(String&&) noexcept = default;
  String& operator=(String&&) noexcept = default;
  String(const String&) = delete;
  String& operator=(const String&) = delete;

  static String new_() { return String(); }
  static String with_capacity(usize n) {
    return from_utf8_unchecked(vec::Vec<u8>::with_capacity(n));
  }
  ORVA_EXPORT static Result<String, TryReserveError> try_with_capacity(usize n);
  // A copy of the text with capacity equal to its length.
  ORVA_EXPORT static String from(Str s);
  static String from_utf8_unchecked(vec::Vec<u8>&& v) {
    String s;
    s.vec = static_cast<vec::Vec<u8>&&>(v);
    return s;
  }
  ORVA_EXPORT static Result<String, FromUtf8Error> from_utf8(vec::Vec<u8>&& v);
  ORVA_EXPORT static borrow::Cow<Str> from_utf8_lossy(Bytes v);
  ORVA_EXPORT static String from_utf8_lossy_owned(vec::Vec<u8>&& v);
  ORVA_EXPORT static Result<String, FromUtf16Error> from_utf16(Slice<const u16> units);
  ORVA_EXPORT static String from_utf16_lossy(Slice<const u16> units);
  ORVA_EXPORT static Result<String, FromUtf16Error> from_utf16le(Bytes v);
  ORVA_EXPORT static Result<String, FromUtf16Error> from_utf16be(Bytes v);
  ORVA_EXPORT static String from_utf16le_lossy(Bytes v);
  ORVA_EXPORT static String from_utf16be_lossy(Bytes v);
  // An owned string is taken over; a borrowed text is copied exactly.
  ORVA_EXPORT static String from_cow(borrow::Cow<Str>&& c);
  // Adopts a boxed text (an allocation of exactly `len` bytes, alignment 1).
  static String from_boxed_str(char* ptr, usize len) {
    return from_utf8_unchecked(vec::Vec<u8>::from_raw_parts(reinterpret_cast<u8*>(ptr), len, len));
  }

  usize len() const { return vec.len(); }
  usize capacity() const { return vec.capacity(); }
  bool is_empty() const { return vec.len() == 0; }
  Str as_str() const { return Str(reinterpret_cast<const char*>(vec.data()), vec.len()); }
  Bytes as_bytes() const { return Bytes(vec.data(), vec.len()); }
  u8* as_mut_ptr() { return vec.data(); }
  vec::Vec<u8> into_bytes() { return static_cast<vec::Vec<u8>&&>(vec); }
  vec::Vec<u8>& as_mut_vec() { return vec; }

  bool is_char_boundary(usize i) const {
    if (i == 0) return true;
    if (i < len()) return !str::validations::is_continuation(vec[i]);
    return i == len();
  }

  void reserve(usize additional) { vec.reserve(additional); }
  void reserve_exact(usize additional) { vec.reserve_exact(additional); }
  ORVA_EXPORT Result<void, TryReserveError> try_reserve(usize additional);
  ORVA_EXPORT Result<void, TryReserveError> try_reserve_exact(usize additional);
  ORVA_EXPORT void shrink_to_fit();
  ORVA_EXPORT void shrink_to(usize min_capacity);

  void push(char32_t c) {
    if (c < 0x80) {
      vec.push(static_cast<u8>(c));
      return;
    }
    push_slow(c);
  }
  void push_str(Str s) {
    vec.extend_from_slice(Slice<const u8>(reinterpret_cast<const u8*>(s.ptr), s.len));
  }
  String& operator+=(Str s) {
    push_str(s);
    return *this;
  }
  // Appends several texts with one reservation for all of them.
  ORVA_EXPORT void extend_from_strs(Slice<const Str> parts);
  // Appends a copy of bytes [start, end) of this string.
  ORVA_EXPORT void extend_from_within(usize start, usize end);

  ORVA_EXPORT Option<char32_t> pop();
  // Removes and returns the character starting at byte `idx`.
  ORVA_EXPORT char32_t remove(usize idx);
  ORVA_EXPORT void insert(usize idx, char32_t c);
  ORVA_EXPORT void insert_str(usize idx, Str s);
  ORVA_EXPORT void truncate(usize new_len);
  void clear() { vec.set_len(0); }
  // Keeps [0, at) and returns [at, len) as a new string.
  ORVA_EXPORT String split_off(usize at);
  // Removes bytes [start, end) when the returned drain ends.
  ORVA_EXPORT Drain drain(usize start, usize end);
  ORVA_EXPORT IntoChars into_chars();

  // Keeps the characters for which `keep(c)` is true. Should `keep` unwind,
  // the string is left holding the kept part of what was already looked at.
  template <typename F>
  void retain(F&& keep);

  // The text sink: appends and never fails, which formatting into a new
  // string relies on.
  ORVA_EXPORT fmt::Result write_str(Str s);
  ORVA_EXPORT fmt::Result write_char(u32 c);
  ORVA_EXPORT fmt::Result write_fmt(fmt::Arguments a);
  fmt::Write as_write() { return fmt::Write::of(*this); }

  ORVA_EXPORT String clone() const;
  ORVA_EXPORT void clone_from(const String& source);

  friend bool operator==(const String& a, const String& b) { return a.as_str() == b.as_str(); }
  friend bool operator==(const String& a, Str b) { return a.as_str() == b; }

 private:
  ORVA_EXPORT void push_slow(char32_t c);
};
// Capacity, pointer, length: the words of its byte vector.
static_assert(sizeof(String) == 24 && alignof(String) == 8 && offsetof(String, vec) == 0);

// The characters of a byte range of a string, produced from either end; the
// range is cut out of the string when the drain ends.
class Drain {
 public:
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;
  Drain(Drain&& o) noexcept
      : string_(o.string_), start_(o.start_), end_(o.end_), front_(o.front_), back_(o.back_) {
    o.string_ = nullptr;
  }
  ORVA_EXPORT ~Drain();

  // The part of the range not produced yet.
  Str as_str() const {
    return Str(reinterpret_cast<const char*>(front_), static_cast<usize>(back_ - front_));
  }
  Option<char32_t> next() {
    if (front_ == back_) return None;
    return str::validations::next_code_point(front_);
  }
  Option<char32_t> next_back() {
    if (front_ == back_) return None;
    return str::validations::next_code_point_reverse(back_);
  }
  void size_hint(usize& lower, Option<usize>& upper) const {
    usize n = static_cast<usize>(back_ - front_);
    lower = (n + 3) / 4;
    upper = n;
  }

 private:
  friend class String;
  Drain(String* s, usize start, usize end)
      : string_(s),
        start_(start),
        end_(end),
        front_(s->vec.data() + start),
        back_(s->vec.data() + end) {}
  String* string_;
  usize start_, end_;
  const u8* front_;
  const u8* back_;
};

// A string consumed character by character.
class IntoChars {
 public:
  Str as_str() const {
    return Str(reinterpret_cast<const char*>(front_), static_cast<usize>(back_ - front_));
  }
  Option<char32_t> next() {
    if (front_ == back_) return None;
    return str::validations::next_code_point(front_);
  }
  Option<char32_t> next_back() {
    if (front_ == back_) return None;
    return str::validations::next_code_point_reverse(back_);
  }
  // What is not produced yet, as a string of its own.
  ORVA_EXPORT String into_string();

 private:
  friend class String;
  explicit IntoChars(vec::Vec<u8>&& v)
      : bytes_(static_cast<vec::Vec<u8>&&>(v)),
        front_(bytes_.data()),
        back_(bytes_.data() + bytes_.len()) {}
  vec::Vec<u8> bytes_;
  const u8* front_;
  const u8* back_;
};

template <typename F>
void String::retain(F&& keep) {
  struct Guard {
    String* s;
    usize idx = 0;
    usize deleted = 0;
    ~Guard() { s->vec.set_len(idx - deleted); }
  };
  const usize n = len();
  // The length is 0 while characters move, so the string never exposes a
  // half-compacted state; the guard publishes the kept prefix.
  vec.set_len(0);
  Guard g{this};
  u8* base = vec.data();
  while (g.idx < n) {
    const u8* p = base + g.idx;
    char32_t c = str::validations::next_code_point(p);
    usize w = static_cast<usize>(p - (base + g.idx));
    if (!keep(c)) {
      g.deleted += w;
    } else if (g.deleted > 0) {
      __builtin_memmove(base + g.idx - g.deleted, base + g.idx, w);
    }
    g.idx += w;
  }
}

// A string as a search pattern: the substring searcher over its text.
inline str::pattern::StrSearcher into_searcher(const String& pattern, Str haystack) {
  return str::pattern::StrSearcher::new_(haystack, pattern.as_str());
}
inline bool is_contained_in(const String& pattern, Str haystack) {
  return str::pattern::is_contained_in(pattern.as_str(), haystack);
}

}  // namespace orva::string

namespace orva {
using string::String;
}

namespace orva::fmt {
template <>
struct Display<string::String> {
  ORVA_EXPORT static Result fmt(const string::String& s, Formatter& f);
};
// The display of its Utf8Error.
template <>
struct Display<string::FromUtf8Error> {
  ORVA_EXPORT static Result fmt(const string::FromUtf8Error& e, Formatter& f);
};
template <>
struct Display<string::FromUtf16Error> {
  ORVA_EXPORT static Result fmt(const string::FromUtf16Error& e, Formatter& f);
};
// Quoted and escaped, as the text.
template <>
struct Debug<string::String> {
  ORVA_EXPORT static Result fmt(const string::String& s, Formatter& f);
};
// The tuple forms Drain("...") and IntoChars("...") of the part not yet
// produced.
template <>
struct Debug<string::Drain> {
  ORVA_EXPORT static Result fmt(const string::Drain& d, Formatter& f);
};
template <>
struct Debug<string::IntoChars> {
  ORVA_EXPORT static Result fmt(const string::IntoChars& c, Formatter& f);
};
}  // namespace orva::fmt

// from_utf8_lossy returns a copy-on-write text, defined over String.
#include <orva/borrow.hpp>

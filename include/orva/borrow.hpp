// Copy-on-write text: a borrowed text or an owned string in the three words
// of a string. The borrowed form is marked by a capacity no real string can
// have (2^63: every allocation is at most 2^63 - 1 bytes).
// Layer: allocation
#pragma once

#include <orva/config.hpp>
#include <orva/string.hpp>

namespace orva::borrow {

template <typename T>
struct Cow;

template <>
struct Cow<Str> {
  static constexpr usize BORROWED = usize(1) << 63;

  usize cap;
  const char* ptr;
  usize len;

  static Cow borrowed(Str s) { return Cow(BORROWED, s.ptr, s.len); }
  static Cow owned(string::String&& s) {
    u8* p;
    usize n, c;
    s.vec.into_raw_parts(p, n, c);
    return Cow(c, reinterpret_cast<const char*>(p), n);
  }

  Cow(const Cow&) = delete;
  Cow& operator=(const Cow&) = delete;
  Cow(Cow&& o) noexcept : cap(o.cap), ptr(o.ptr), len(o.len) { o.set_empty_borrowed(); }
  Cow& operator=(Cow&& o) noexcept {
    if (this != &o) {
      release();
      cap = o.cap;
      ptr = o.ptr;
      len = o.len;
      o.set_empty_borrowed();
    }
    return *this;
  }
  ~Cow() { release(); }

  bool is_borrowed() const { return cap == BORROWED; }
  bool is_owned() const { return cap != BORROWED; }
  Str as_str() const { return Str(ptr, len); }
  // The owned string; a borrowed text is copied first.
  ORVA_EXPORT string::String into_owned() &&;
  // The owned string to edit in place (copying a borrowed text first). The
  // three words of an owned Cow are those of the string itself.
  ORVA_EXPORT string::String& to_mut();

  ORVA_EXPORT Cow& operator+=(Str rhs);
  ORVA_EXPORT Cow& operator+=(Cow&& rhs);

 private:
  Cow(usize c, const char* p, usize n) : cap(c), ptr(p), len(n) {}
  void set_empty_borrowed() {
    cap = BORROWED;
    ptr = "";
    len = 0;
  }
  void release() {
    if (is_owned()) raw_vec::RawVecInner{cap, const_cast<char*>(ptr)}.deallocate({1, 1});
  }
};
static_assert(sizeof(Cow<Str>) == 24);
static_assert(offsetof(Cow<Str>, cap) == 0 && offsetof(Cow<Str>, ptr) == 8 &&
              offsetof(Cow<Str>, len) == 16);

}  // namespace orva::borrow

namespace orva::fmt {
template <>
struct Display<borrow::Cow<Str>> {
  ORVA_EXPORT static Result fmt(const borrow::Cow<Str>& c, Formatter& f);
};
template <>
struct Debug<borrow::Cow<Str>> {
  ORVA_EXPORT static Result fmt(const borrow::Cow<Str>& c, Formatter& f);
};
}  // namespace orva::fmt

// The ASCII escape of every byte of a slice (ascii::escape_default each).
// Layer: freestanding
#pragma once

#include <orva/char/escape.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::slice::ascii {

// Expands bytes lazily from either end: `front` and `back` hold partly read escapes, `rest` the
// bytes not yet opened, and a byte leaves `rest` as its escape is loaded.
struct EscapeAscii {
  escape::EscapeIterInner<4> front;
  escape::EscapeIterInner<4> back;
  Bytes rest;

  Option<char32_t> next() {
    for (;;) {
      if (Option<char32_t> c = front.next()) return c;
      // With no bytes left, the front finishes the escape opened by the back: for one byte,
      // next_back() takes its last character and next() then the first of those remaining.
      if (rest.len == 0) return back.next();
      front = escape::escape_ascii(rest.ptr[0]);
      rest = rest.from(1);
    }
  }
  Option<char32_t> next_back() {
    for (;;) {
      if (Option<char32_t> c = back.next_back()) return c;
      if (rest.len == 0) return front.next_back();
      back = escape::escape_ascii(rest.ptr[rest.len - 1]);
      rest = rest.first(rest.len - 1);
    }
  }
};

inline EscapeAscii escape_ascii(Bytes b) {
  escape::EscapeIterInner<4> none{};
  // Equal bounds leave both escapes empty, so the first call from either end loads from `b`.
  none.start = none.end = 0;
  none.literal = false;
  return EscapeAscii{none, none, b};
}

}  // namespace orva::slice::ascii

namespace orva::fmt {

// What is left, as text.
template <>
struct Display<slice::ascii::EscapeAscii> {
  ORVA_EXPORT static Result fmt(const slice::ascii::EscapeAscii& e, Formatter& f);
};
template <>
struct Debug<slice::ascii::EscapeAscii> {
  // Fixed text, whatever is left to read.
  static Result fmt(const slice::ascii::EscapeAscii&, Formatter& f) {
    return f.write_str("EscapeAscii { .. }");
  }
};

}  // namespace orva::fmt

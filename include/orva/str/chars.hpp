// Iteration over the characters of a text, from either end.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/str/count.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::str::iter {

// The characters of [front, back), which is always whole UTF-8 text.
struct Chars {
  const u8* front;
  const u8* back;

  static Chars new_(Str text) {
    const u8* p = reinterpret_cast<const u8*>(text.ptr);
    return Chars{p, p + text.len};
  }

  Str as_str() const {
    return Str(reinterpret_cast<const char*>(front), static_cast<usize>(back - front));
  }

  Option<char32_t> next() {
    if (front == back) return None;
    const u8 b = *front++;
    if (b < 0x80) return char32_t(b);
    char32_t c;
    if (b < 0xE0) {
      c = (char32_t(b & 0x1F) << 6) | (front[0] & 0x3F);
      front += 1;
    } else if (b < 0xF0) {
      c = (char32_t(b & 0x0F) << 12) | (char32_t(front[0] & 0x3F) << 6) | (front[1] & 0x3F);
      front += 2;
    } else {
      c = (char32_t(b & 0x07) << 18) | (char32_t(front[0] & 0x3F) << 12) |
          (char32_t(front[1] & 0x3F) << 6) | (front[2] & 0x3F);
      front += 3;
    }
    return c;
  }

  Option<char32_t> next_back() {
    if (front == back) return None;
    const u8* p = back - 1;
    while ((*p & 0xC0) == 0x80) --p;
    Chars one{p, back};
    back = p;
    return one.next();
  }

  // The characters left, counted without decoding them.
  usize count() const { return count::count_chars(as_str()); }
};

}  // namespace orva::str::iter

// One ASCII character (0x00-0x7F) as a byte.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/option.hpp>

namespace orva::ascii::ascii_char {

struct AsciiChar {
  u8 value;

  static constexpr Option<AsciiChar> from_u8(u8 b) {
    if (b < 0x80) return AsciiChar{b};
    return None;
  }
  constexpr u8 to_u8() const { return value; }
  constexpr char32_t to_char() const { return value; }
};
static_assert(sizeof(AsciiChar) == 1);

}  // namespace orva::ascii::ascii_char

namespace orva::ascii {
using ascii_char::AsciiChar;
}

namespace orva::fmt {

// The character through Formatter::pad.
template <>
struct Display<ascii::AsciiChar> {
  ORVA_EXPORT static Result fmt(const ascii::AsciiChar& c, Formatter& f);
};
// Between single quotes: \0 \t \n \r \' \\ and \xNN (lower case) for the
// other controls and DEL.
template <>
struct Debug<ascii::AsciiChar> {
  ORVA_EXPORT static Result fmt(const ascii::AsciiChar& c, Formatter& f);
};

}  // namespace orva::fmt

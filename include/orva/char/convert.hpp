// Conversions between characters, integers and texts, and their errors.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva::char_::convert {

// A 32-bit number that is not a Unicode scalar value.
struct CharTryFromError {
  friend constexpr bool operator==(CharTryFromError, CharTryFromError) { return true; }
};

struct ParseCharError {
  enum class Kind : u8 { EmptyString = 0, TooManyChars = 1 };
  Kind kind;
  friend constexpr bool operator==(ParseCharError a, ParseCharError b) { return a.kind == b.kind; }
};
static_assert(sizeof(ParseCharError) == 1);

constexpr bool is_scalar_value(u32 v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

constexpr Option<char32_t> from_u32(u32 v) {
  if (!is_scalar_value(v)) return None;
  return char32_t(v);
}

constexpr Result<char32_t, CharTryFromError> char_try_from_u32(u32 v) {
  if (!is_scalar_value(v)) return Err{CharTryFromError{}};
  return char32_t(v);
}

// The one character of a text.
ORVA_EXPORT Result<char32_t, ParseCharError> from_str(Str s);

}  // namespace orva::char_::convert

namespace orva::char_ {

// A character that does not fit the narrower integer it was converted to.
struct TryFromCharError {
  friend constexpr bool operator==(TryFromCharError, TryFromCharError) { return true; }
};

constexpr Result<u8, TryFromCharError> try_into_u8(char32_t c) {
  if (c > 0xFF) return Err{TryFromCharError{}};
  return static_cast<u8>(c);
}
constexpr Result<u16, TryFromCharError> try_into_u16(char32_t c) {
  if (c > 0xFFFF) return Err{TryFromCharError{}};
  return static_cast<u16>(c);
}

using convert::CharTryFromError;
using convert::from_u32;
using convert::ParseCharError;

}  // namespace orva::char_

namespace orva::fmt {
template <>
struct Display<char_::CharTryFromError> {
  ORVA_EXPORT static Result fmt(const char_::CharTryFromError& e, Formatter& f);
};
template <>
struct Display<char_::TryFromCharError> {
  ORVA_EXPORT static Result fmt(const char_::TryFromCharError& e, Formatter& f);
};
template <>
struct Display<char_::ParseCharError> {
  ORVA_EXPORT static Result fmt(const char_::ParseCharError& e, Formatter& f);
};
}  // namespace orva::fmt

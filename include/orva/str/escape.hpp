// Escapes of whole texts, character by character, and the debug forms of
// the text views (character iterator, UTF-8 chunks).
// Layer: freestanding
#pragma once

#include <orva/char/escape.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/str/chars.hpp>
#include <orva/str/lossy.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::str::iter {

// The escape of the character being produced and the characters after it.
#define ORVA_STR_ESCAPE(NAME)            \
  struct NAME {                          \
    escape::EscapeIterInner<10> current; \
    Chars rest;                          \
    ORVA_EXPORT Option<char32_t> next(); \
  };
ORVA_STR_ESCAPE(EscapeDebug)
ORVA_STR_ESCAPE(EscapeDefault)
ORVA_STR_ESCAPE(EscapeUnicode)
#undef ORVA_STR_ESCAPE

}  // namespace orva::str::iter

namespace orva::str {

// The first character is escaped as a character's debug form (grapheme
// extenders included), every later one without escaping grapheme extenders.
ORVA_EXPORT iter::EscapeDebug escape_debug(Str s);
ORVA_EXPORT iter::EscapeDefault escape_default(Str s);
ORVA_EXPORT iter::EscapeUnicode escape_unicode(Str s);

namespace lossy {
// The debug form of bytes seen through their UTF-8 chunks: the valid text
// escaped as in text debug, invalid bytes as \xNN with upper-case digits.
struct DebugView {
  Bytes source;
};
}  // namespace lossy

}  // namespace orva::str

namespace orva::fmt {

// What the escapes have not produced yet.
template <>
struct Display<str::iter::EscapeDebug> {
  ORVA_EXPORT static Result fmt(const str::iter::EscapeDebug& e, Formatter& f);
};
template <>
struct Display<str::iter::EscapeDefault> {
  ORVA_EXPORT static Result fmt(const str::iter::EscapeDefault& e, Formatter& f);
};
template <>
struct Display<str::iter::EscapeUnicode> {
  ORVA_EXPORT static Result fmt(const str::iter::EscapeUnicode& e, Formatter& f);
};
// Chars(['a', 'b']).
template <>
struct Debug<str::iter::Chars> {
  ORVA_EXPORT static Result fmt(const str::iter::Chars& c, Formatter& f);
};
template <>
struct Debug<str::lossy::DebugView> {
  ORVA_EXPORT static Result fmt(const str::lossy::DebugView& v, Formatter& f);
};
// Utf8Chunks { source: "..." } with the source in the chunk debug view.
template <>
struct Debug<str::lossy::Utf8Chunks> {
  ORVA_EXPORT static Result fmt(const str::lossy::Utf8Chunks& c, Formatter& f);
};

}  // namespace orva::fmt

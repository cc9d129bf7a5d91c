// Escapes of one character or byte: either the character itself or a short
// ASCII sequence (\n, \x7f, \u{301}), produced from either end.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::escape {

// Up to N ASCII bytes with the part [start, end) not yet produced, or one
// literal character (literal set; produced once).
template <usize N>
struct EscapeIterInner {
  union {
    u8 ascii[N];
    char32_t ch;
  } data;
  u8 start;
  u8 end;
  bool literal;

  static constexpr EscapeIterInner of_char(char32_t c) {
    EscapeIterInner e{};
    e.data.ch = c;
    e.start = 0;
    e.end = 1;
    e.literal = true;
    return e;
  }
  static constexpr EscapeIterInner backslash(u8 c) {
    EscapeIterInner e{};
    e.data.ascii[0] = '\\';
    e.data.ascii[1] = c;
    e.start = 0;
    e.end = 2;
    e.literal = false;
    return e;
  }

  constexpr usize len() const { return static_cast<usize>(end - start); }
  constexpr char32_t at(usize i) const {
    return literal ? data.ch : static_cast<char32_t>(data.ascii[i]);
  }
  constexpr Option<char32_t> next() {
    if (start == end) return None;
    return at(start++);
  }
  constexpr Option<char32_t> next_back() {
    if (start == end) return None;
    return at(--end);
  }
  constexpr usize advance_by(usize n) {
    usize step = n < len() ? n : len();
    start = static_cast<u8>(start + step);
    return n - step;
  }
  constexpr usize advance_back_by(usize n) {
    usize step = n < len() ? n : len();
    end = static_cast<u8>(end - step);
    return n - step;
  }
  // The ASCII part not yet produced (empty for a literal character).
  Str as_ascii() const {
    if (literal) return Str();
    return Str(reinterpret_cast<const char*>(data.ascii) + start, len());
  }
};

// "\u{" hex digits without leading zeros "}": at most 10 bytes.
ORVA_EXPORT EscapeIterInner<10> escape_unicode(char32_t c);
// \x and two lower-case hexadecimal digits, or a backslash escape, or the
// byte itself.
ORVA_EXPORT EscapeIterInner<4> escape_ascii(u8 byte);

}  // namespace orva::escape

namespace orva::char_ {

struct EscapeDebugExtArgs {
  bool escape_grapheme_extended;
  bool escape_single_quote;
  bool escape_double_quote;

  static constexpr EscapeDebugExtArgs all() { return {true, true, true}; }
};

#define ORVA_CHAR_ESCAPE(NAME)                                                    \
  struct NAME {                                                                   \
    escape::EscapeIterInner<10> inner;                                            \
    constexpr usize len() const { return inner.len(); }                           \
    constexpr Option<char32_t> next() { return inner.next(); }                    \
    constexpr Option<char32_t> next_back() { return inner.next_back(); }          \
    constexpr usize advance_by(usize n) { return inner.advance_by(n); }           \
    constexpr usize advance_back_by(usize n) { return inner.advance_back_by(n); } \
    /* Whether the character stands for itself. */                                \
    constexpr bool is_literal() const { return inner.literal; }                   \
  };
ORVA_CHAR_ESCAPE(EscapeDebug)
ORVA_CHAR_ESCAPE(EscapeDefault)
ORVA_CHAR_ESCAPE(EscapeUnicode)
#undef ORVA_CHAR_ESCAPE

ORVA_EXPORT EscapeDebug escape_debug_ext(char32_t c, EscapeDebugExtArgs args);
inline EscapeDebug escape_debug(char32_t c) {
  return escape_debug_ext(c, EscapeDebugExtArgs::all());
}
ORVA_EXPORT EscapeDefault escape_default(char32_t c);
inline EscapeUnicode escape_unicode(char32_t c) { return EscapeUnicode{escape::escape_unicode(c)}; }

}  // namespace orva::char_

namespace orva::ascii {

struct EscapeDefault {
  escape::EscapeIterInner<4> inner;
  constexpr usize len() const { return inner.len(); }
  constexpr Option<char32_t> next() { return inner.next(); }
  constexpr Option<char32_t> next_back() { return inner.next_back(); }
  Str as_str() const { return inner.as_ascii(); }
};

// 0x09, 0x0A, 0x0D as \t \n \r; the quotes and the backslash behind a
// backslash; other bytes 0x20-0x7E as themselves; the rest as \xNN.
inline EscapeDefault escape_default(u8 byte) { return EscapeDefault{escape::escape_ascii(byte)}; }

}  // namespace orva::ascii

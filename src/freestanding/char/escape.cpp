// Character and byte escapes.
#include <orva/char/escape.hpp>
#include <orva/unicode.hpp>

namespace orva::escape {
namespace {

constexpr char HEX[] = "0123456789abcdef";

// Entries below 0x80 are the byte itself; 0x80 | c is a backslash escape
// with c; 0x80 alone is the \xNN form.
constexpr u8 HEX_FORM = 0x80;
// Maps a byte to its escape form, built at compile time. The high bit is free to act as the mark
// because only 0x20 to 0x7E are stored as themselves.
struct AsciiEscapes {
  u8 table[256];
  constexpr AsciiEscapes() : table{} {
    for (int b = 0; b < 256; ++b)
      table[b] = (b >= 0x20 && b < 0x7F) ? static_cast<u8>(b) : HEX_FORM;
    // These entries replace values the loop has just stored, so they must come after it.
    table[u8('\t')] = HEX_FORM | 't';
    table[u8('\n')] = HEX_FORM | 'n';
    table[u8('\r')] = HEX_FORM | 'r';
    table[u8('"')] = HEX_FORM | '"';
    table[u8('\'')] = HEX_FORM | '\'';
    table[u8('\\')] = HEX_FORM | '\\';
  }
};
constexpr AsciiEscapes ASCII_ESCAPES;

}  // namespace

EscapeIterInner<10> escape_unicode(char32_t c) {
  EscapeIterInner<10> e{};
  e.literal = false;
  u32 x = static_cast<u32>(c) & 0x1FFFFF;
  // Digits are written right to left ending before the closing brace at 9.
  e.data.ascii[9] = '}';
  usize i = 9;
  do {
    e.data.ascii[--i] = static_cast<u8>(HEX[x & 15]);
    x >>= 4;
  } while (x != 0);
  e.data.ascii[--i] = '{';
  e.data.ascii[--i] = 'u';
  e.data.ascii[--i] = '\\';
  e.start = static_cast<u8>(i);
  e.end = 10;
  return e;
}

EscapeIterInner<4> escape_ascii(u8 byte) {
  const u8 entry = ASCII_ESCAPES.table[byte];
  EscapeIterInner<4> e{};
  e.literal = false;
  e.start = 0;
  if (entry < 0x80) {
    e.data.ascii[0] = entry;
    e.end = 1;
  } else if (entry != HEX_FORM) {
    e.data.ascii[0] = '\\';
    // Removing the mark leaves the letter: newline is stored as 0xEE, and 0xEE & 0x7F is 0x6E,
    // `n`.
    e.data.ascii[1] = entry & 0x7F;
    e.end = 2;
  } else {
    e.data.ascii[0] = '\\';
    e.data.ascii[1] = 'x';
    e.data.ascii[2] = static_cast<u8>(HEX[byte >> 4]);
    e.data.ascii[3] = static_cast<u8>(HEX[byte & 15]);
    e.end = 4;
  }
  return e;
}

}  // namespace orva::escape

namespace orva::char_ {

EscapeDebug escape_debug_ext(char32_t c, EscapeDebugExtArgs args) {
  using escape::EscapeIterInner;
  switch (c) {
    case U'\0':
      return EscapeDebug{EscapeIterInner<10>::backslash('0')};
    case U'\t':
      return EscapeDebug{EscapeIterInner<10>::backslash('t')};
    case U'\n':
      return EscapeDebug{EscapeIterInner<10>::backslash('n')};
    case U'\r':
      return EscapeDebug{EscapeIterInner<10>::backslash('r')};
    case U'\\':
      return EscapeDebug{EscapeIterInner<10>::backslash('\\')};
    case U'"':
      // With the flag off, the quote leaves the switch and goes through the printable test below.
      if (args.escape_double_quote) return EscapeDebug{EscapeIterInner<10>::backslash('"')};
      break;
    case U'\'':
      if (args.escape_single_quote) return EscapeDebug{EscapeIterInner<10>::backslash('\'')};
      break;
    default:
      // This precedes the printable test, so an extender is escaped even if it would also pass as
      // printable.
      if (args.escape_grapheme_extended && unicode::is_grapheme_extended(c))
        return EscapeDebug{escape::escape_unicode(c)};
      break;
  }
  if (unicode::is_printable(c)) return EscapeDebug{EscapeIterInner<10>::of_char(c)};
  return EscapeDebug{escape::escape_unicode(c)};
}

EscapeDefault escape_default(char32_t c) {
  using escape::EscapeIterInner;
  switch (c) {
    case U'\t':
      return EscapeDefault{EscapeIterInner<10>::backslash('t')};
    case U'\r':
      return EscapeDefault{EscapeIterInner<10>::backslash('r')};
    case U'\n':
      return EscapeDefault{EscapeIterInner<10>::backslash('n')};
    case U'\\':
    case U'\'':
    case U'"':
      return EscapeDefault{EscapeIterInner<10>::backslash(static_cast<u8>(c))};
    default:
      if (c >= 0x20 && c <= 0x7E) return EscapeDefault{EscapeIterInner<10>::of_char(c)};
      return EscapeDefault{escape::escape_unicode(c)};
  }
}

}  // namespace orva::char_

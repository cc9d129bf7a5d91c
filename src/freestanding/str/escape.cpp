// Escapes of whole texts and the debug forms of the text views.
#include <orva/fmt/builders.hpp>
#include <orva/str/escape.hpp>

#include "freestanding/fmt/builders/debug_text.hpp"

namespace orva::str {
namespace {

// Arguments for characters reached through `rest`; escape_debug puts the first one through
// char_::escape_debug instead.
constexpr char_::EscapeDebugExtArgs LATER{false, true, true};

// An escape with nothing left to give, so next_of moves straight on to the source text.
escape::EscapeIterInner<10> empty() {
  escape::EscapeIterInner<10> e{};
  e.start = e.end = 0;
  e.literal = false;
  return e;
}

// Drains the current escape before taking another source character, then loops to read the new
// escape from its start. None comes back only once both are used up.
template <typename It, typename Esc>
Option<char32_t> next_of(It& it, Esc esc) {
  for (;;) {
    if (Option<char32_t> c = it.current.next()) return c;
    Option<char32_t> ch = it.rest.next();
    if (!ch) return None;
    it.current = esc(*ch);
  }
}

// Writes what a partly consumed iterator still has to give: the remainder of `current`, then a
// fresh escape for each character left in `rest`.
template <typename It, typename Esc>
fmt::Result display_of(const It& it, fmt::Formatter& f, Esc esc) {
  auto write = [&](const escape::EscapeIterInner<10>& e) {
    // A literal keeps its character in data.ch and goes out through write_char, not as_ascii;
    // length 0 means it was already handed out.
    if (e.literal) return e.len() != 0 ? f.write_char(static_cast<u32>(e.data.ch)) : fmt::RESULT_OK;
    return f.write_str(e.as_ascii());
  };
  if (write(it.current).is_err()) return fmt::RESULT_ERR;
  // next() advances, so a copy is walked and the caller's iterator keeps its position.
  iter::Chars rest = it.rest;
  while (Option<char32_t> c = rest.next())
    if (write(esc(*c)).is_err()) return fmt::RESULT_ERR;
  return fmt::RESULT_OK;
}

auto debug_later = [](char32_t c) { return char_::escape_debug_ext(c, LATER).inner; };
auto default_of = [](char32_t c) { return char_::escape_default(c).inner; };
auto unicode_of = [](char32_t c) { return escape::escape_unicode(c); };

}  // namespace

iter::EscapeDebug escape_debug(Str s) {
  iter::EscapeDebug e{empty(), iter::Chars::new_(s)};
  // Taking the character from e.rest keeps it from being escaped twice. Empty text leaves
  // `current` empty, and next() then returns None at once.
  if (Option<char32_t> first = e.rest.next()) e.current = char_::escape_debug(*first).inner;
  return e;
}
iter::EscapeDefault escape_default(Str s) {
  return iter::EscapeDefault{empty(), iter::Chars::new_(s)};
}
iter::EscapeUnicode escape_unicode(Str s) {
  return iter::EscapeUnicode{empty(), iter::Chars::new_(s)};
}

Option<char32_t> iter::EscapeDebug::next() { return next_of(*this, debug_later); }
Option<char32_t> iter::EscapeDefault::next() { return next_of(*this, default_of); }
Option<char32_t> iter::EscapeUnicode::next() { return next_of(*this, unicode_of); }

}  // namespace orva::str

namespace orva::fmt {

Result Display<str::iter::EscapeDebug>::fmt(const str::iter::EscapeDebug& e, Formatter& f) {
  return str::display_of(e, f, str::debug_later);
}
Result Display<str::iter::EscapeDefault>::fmt(const str::iter::EscapeDefault& e, Formatter& f) {
  return str::display_of(e, f, str::default_of);
}
Result Display<str::iter::EscapeUnicode>::fmt(const str::iter::EscapeUnicode& e, Formatter& f) {
  return str::display_of(e, f, str::unicode_of);
}

Result Debug<str::iter::Chars>::fmt(const str::iter::Chars& c, Formatter& f) {
  if (f.write_str("Chars(").is_err()) return RESULT_ERR;
  builders::DebugList l = f.debug_list();
  // Only characters not yet consumed are listed, from a copy so that `c` stays where it was.
  str::iter::Chars rest = c;
  while (Option<char32_t> ch = rest.next()) l.entry(*ch);
  if (l.finish().is_err()) return RESULT_ERR;
  return f.write_str(")");
}

// Prints the bytes as one quoted text: valid stretches are escaped as text, and each invalid byte
// becomes a hexadecimal escape.
Result Debug<str::lossy::DebugView>::fmt(const str::lossy::DebugView& v, Formatter& f) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  if (f.write_char('"').is_err()) return RESULT_ERR;
  str::lossy::Utf8Chunks chunks(v.source);
  while (Option<str::lossy::Utf8Chunk> chunk = chunks.next()) {
    if (detail::write_escaped_text(f, chunk->valid, {true, false, true}).is_err())
      return RESULT_ERR;
    for (usize i = 0; i < chunk->invalid.len; ++i) {
      const u8 b = chunk->invalid[i];
      // High nibble first: 0xC3 gives HEX[12] and HEX[3], so `\xC3`. The array has no terminator,
      // hence the explicit length of 4.
      const char esc[4] = {'\\', 'x', HEX[b >> 4], HEX[b & 15]};
      if (f.write_str(Str(esc, 4)).is_err()) return RESULT_ERR;
    }
  }
  return f.write_char('"');
}

// Utf8Chunks::next moves `source` forward, so this shows only the bytes not yet split into chunks.
Result Debug<str::lossy::Utf8Chunks>::fmt(const str::lossy::Utf8Chunks& c, Formatter& f) {
  return f.debug_struct("Utf8Chunks").field("source", str::lossy::DebugView{c.source}).finish();
}

}  // namespace orva::fmt

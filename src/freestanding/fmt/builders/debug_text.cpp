// Debug forms of texts and characters, and the display of character escapes.
#include <orva/char/escape.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/str/validations.hpp>

#include "freestanding/fmt/builders/debug_text.hpp"

namespace orva::fmt {
namespace {

// A literal goes out as its character, an escape as its ASCII text; a literal with nothing left
// writes nothing and still succeeds.
Result write_escape(Formatter& f, const escape::EscapeIterInner<10>& e) {
  if (e.literal) return e.len() != 0 ? f.write_char(static_cast<u32>(e.data.ch)) : RESULT_OK;
  return f.write_str(e.as_ascii());
}

}  // namespace

namespace detail {

Result write_escaped_text(Formatter& f, Str s, char_::EscapeDebugExtArgs args) {
  const u8* bytes = reinterpret_cast<const u8*>(s.ptr);
  usize run = 0;  // start of the pending unescaped run
  usize i = 0;
  while (i < s.len) {
    const u8 b = bytes[i];
    // Printable ASCII other than the quotes and the backslash needs no look.
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '\'') {
      ++i;
      continue;
    }
    const u8* next = bytes + i;
    // The decoder is given no end pointer, so s must not stop inside a UTF-8 sequence; the
    // distance next moves is the character's length.
    const char32_t c = str::validations::next_code_point(next);
    const usize len = static_cast<usize>(next - (bytes + i));
    const char_::EscapeDebug e = char_::escape_debug_ext(c, args);
    if (e.inner.literal) {
      i += len;
      continue;
    }
    // With "ab", a line feed and "cd", i = 2 sends out "ab", then the escape, and run becomes 3.
    // The slice is empty when two escapes adjoin.
    if (f.write_str(Str(s.ptr + run, i - run)).is_err()) return RESULT_ERR;
    if (f.write_str(e.inner.as_ascii()).is_err()) return RESULT_ERR;
    i += len;
    run = i;
  }
  // The tail after the last escape, or the whole text if nothing was escaped.
  return f.write_str(Str(s.ptr + run, s.len - run));
}

}  // namespace detail

Result Debug<Str>::fmt(const Str& s, Formatter& f) {
  if (f.write_char('"').is_err()) return RESULT_ERR;
  // On failure the opening quote is already written and stays unclosed.
  if (detail::write_escaped_text(f, s, {true, false, true}).is_err()) return RESULT_ERR;
  return f.write_char('"');
}

Result Debug<char32_t>::fmt(const char32_t& c, Formatter& f) {
  if (f.write_char('\'').is_err()) return RESULT_ERR;
  const char_::EscapeDebug e = char_::escape_debug_ext(c, {true, true, false});
  if (write_escape(f, e.inner).is_err()) return RESULT_ERR;
  return f.write_char('\'');
}

// Adds no quotes, unlike the character's debug form.
Result Display<char_::EscapeDebug>::fmt(const char_::EscapeDebug& e, Formatter& f) {
  return write_escape(f, e.inner);
}

}  // namespace orva::fmt

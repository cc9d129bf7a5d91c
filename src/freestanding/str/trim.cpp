/*
 * Trims string views without copying, so results point into the original text. Whitespace is
 * decoded inward from both ends, while the prefix form skips the leading run of matches a
 * StrSearcher reports.
 */
#include <orva/str/pattern.hpp>
#include <orva/str/trim.hpp>
#include <orva/str/validations.hpp>
#include <orva/unicode.hpp>

namespace orva::str {

namespace {

// The character at p and its width in bytes.
ORVA_INLINE char32_t decode_at(const u8* p, usize& width) {
  const u8* q = p;
  const char32_t c = validations::next_code_point(q);
  width = static_cast<usize>(q - p);
  return c;
}

}  // namespace

Str trim_matches(Str text, IsWhitespace) {
  const u8* p = reinterpret_cast<const u8*>(text.ptr);
  usize i = 0, j = text.len, w = 0;
  while (i < j && unicode::is_whitespace(decode_at(p + i, w))) i += w;
  if (i == j) return Str(text.ptr, 0);
  while (j > i) {
    // Step back over 10xxxxxx continuation bytes to a character's first byte, since decoding only
    // runs forward.
    usize k = j - 1;
    while (k > i && (p[k] & 0xC0) == 0x80) --k;
    if (!unicode::is_whitespace(decode_at(p + k, w))) break;
    j = k;
  }
  return Str(text.ptr + i, j - i);
}

Str trim_start_matches(Str text, Str prefix) {
  pattern::StrSearcher s = pattern::StrSearcher::new_(text, prefix);
  // Stands when no Reject comes, so text made up entirely of matches becomes empty.
  usize start = text.len;
  for (;;) {
    pattern::SearchStep st = s.next();
    if (st.kind == pattern::SearchStep::Kind::Match) continue;
    if (st.kind == pattern::SearchStep::Kind::Reject) start = st.start;
    break;
  }
  return Str(text.ptr + start, text.len - start);
}

}  // namespace orva::str

#include <orva/str/pattern.hpp>
#include <orva/str/trim.hpp>
#include <orva/unicode.hpp>

namespace orva::str {

namespace {

// Text handed in is UTF-8, so lead bytes say the length and the sequences
// are complete.
char32_t decode_at(const u8* p, usize& width) {
  u8 b = p[0];
  if (b < 0x80) {
    width = 1;
    return b;
  }
  if (b < 0xE0) {
    width = 2;
    return (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (b < 0xF0) {
    width = 3;
    return (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  width = 4;
  return (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
         (p[3] & 0x3F);
}

}  // namespace

Str trim_matches(Str text, IsWhitespace) {
  const u8* p = reinterpret_cast<const u8*>(text.ptr);
  usize i = 0, j = text.len, w = 0;
  while (i < j && unicode::is_whitespace(decode_at(p + i, w))) i += w;
  if (i == j) return Str(text.ptr, 0);
  while (j > i) {
    usize k = j - 1;
    while (k > i && (p[k] & 0xC0) == 0x80) --k;
    if (!unicode::is_whitespace(decode_at(p + k, w))) break;
    j = k;
  }
  return Str(text.ptr + i, j - i);
}

Str trim_start_matches(Str text, Str prefix) {
  pattern::StrSearcher s = pattern::StrSearcher::new_(text, prefix);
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

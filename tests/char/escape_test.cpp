// Character and byte escapes, read front to back and back to front.
#include <orva/char/escape.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace orva;

// Takes the iterator by value, so draining it here works on a copy and a named iterator passed in
// can be used again by the caller.
template <typename It>
std::u32string forward(It it) {
  std::u32string s;
  while (Option<char32_t> c = it.next()) s += *c;
  return s;
}
template <typename It>
std::u32string backward(It it) {
  // Characters arrive last first and each goes in at the front, so s ends up in reading order and
  // can be compared with the same expected string as in forward.
  std::u32string s;
  while (Option<char32_t> c = it.next_back()) s.insert(s.begin(), *c);
  return s;
}

// One character with its three expected outputs. The two debug columns differ just for the quotes
// and U+0301, which stay literal once the options are off.
struct Row {
  char32_t c;
  std::u32string debug_ext_all, debug_ext_none, escape_default;
};

TEST(CharEscape, DebugDefaultAndUnicodeForms) {
  const Row rows[] = {
      {U'a', U"a", U"a", U"a"},
      {U'\0', U"\\0", U"\\0", U"\\u{0}"},
      {U'\t', U"\\t", U"\\t", U"\\t"},
      {U'\n', U"\\n", U"\\n", U"\\n"},
      {U'\r', U"\\r", U"\\r", U"\\r"},
      {U'"', U"\\\"", U"\"", U"\\\""},
      {U'\'', U"\\'", U"'", U"\\'"},
      {U'\\', U"\\\\", U"\\\\", U"\\\\"},
      {U'\x01', U"\\u{1}", U"\\u{1}", U"\\u{1}"},
      {U'\x7f', U"\\u{7f}", U"\\u{7f}", U"\\u{7f}"},
      {U'\u00AD', U"\\u{ad}", U"\\u{ad}", U"\\u{ad}"},
      {U'\u0301', U"\\u{301}", U"\u0301", U"\\u{301}"},
      {U'\u200C', U"\\u{200c}", U"\\u{200c}",
       U"\\u{200c}"},  // grapheme extender, not printable either
      {U'\u0378', U"\\u{378}", U"\\u{378}", U"\\u{378}"},  // unassigned
      {U'é', U"é", U"é", U"\\u{e9}"},
      {U'\U0001F600', U"\U0001F600", U"\U0001F600", U"\\u{1f600}"},
      {U'\U0010FFFF', U"\\u{10ffff}", U"\\u{10ffff}", U"\\u{10ffff}"},
  };
  const char_::EscapeDebugExtArgs none{false, false, false};
  for (const Row& r : rows) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r.c));
    EXPECT_EQ(forward(char_::escape_debug_ext(r.c, char_::EscapeDebugExtArgs::all())),
              r.debug_ext_all)
        << buf;
    EXPECT_EQ(backward(char_::escape_debug(r.c)), r.debug_ext_all) << buf;
    EXPECT_EQ(forward(char_::escape_debug_ext(r.c, none)), r.debug_ext_none) << buf;
    EXPECT_EQ(forward(char_::escape_default(r.c)), r.escape_default) << buf;
    EXPECT_EQ(backward(char_::escape_default(r.c)), r.escape_default) << buf;
  }
}

TEST(CharEscape, UnicodeEscapeHasNoLeadingZerosAndAtMostTenCharacters) {
  const std::pair<char32_t, std::u32string> rows[] = {
      {U'\0', U"\\u{0}"},
      {U'a', U"\\u{61}"},
      {U'\u0100', U"\\u{100}"},
      {U'\uFFFF', U"\\u{ffff}"},
      {U'\U00010000', U"\\u{10000}"},
      {U'\U0010FFFF', U"\\u{10ffff}"},
  };
  for (auto& [c, want] : rows) {
    char_::EscapeUnicode e = char_::escape_unicode(c);
    EXPECT_EQ(e.len(), want.size());
    EXPECT_FALSE(e.is_literal());
    EXPECT_EQ(forward(e), want);
    EXPECT_EQ(backward(e), want);
  }
  char_::EscapeUnicode e = char_::escape_unicode(U'\U0010FFFF');
  EXPECT_EQ(e.advance_by(3), 0u);
  EXPECT_EQ(e.advance_back_by(2), 0u);
  EXPECT_EQ(forward(e), U"10fff");
  char_::EscapeUnicode f = char_::escape_unicode(U'a');
  EXPECT_EQ(f.advance_by(10), 4u);
  EXPECT_EQ(f.len(), 0u);
}

TEST(AsciiEscape, EveryByte) {
  for (int b = 0; b < 256; ++b) {
    std::string want;
    // The quotes and the backslash lie inside 0x20 to 0x7E, so they must be tested before the
    // printable range or they would be expected unescaped.
    if (b == '\t')
      want = "\\t";
    else if (b == '\n')
      want = "\\n";
    else if (b == '\r')
      want = "\\r";
    else if (b == '"' || b == '\'' || b == '\\')
      want = std::string("\\") + static_cast<char>(b);
    else if (b >= 0x20 && b < 0x7F)
      want = std::string(1, static_cast<char>(b));
    else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      want = buf;
    }
    ascii::EscapeDefault e = ascii::escape_default(static_cast<u8>(b));
    EXPECT_EQ(std::string(e.as_str()), want) << b;
    std::string fwd;
    while (Option<char32_t> c = e.next()) fwd += static_cast<char>(*c);
    EXPECT_EQ(fwd, want) << b;
  }
  // The length is passed with the pointer, so four bytes are read and no terminator is needed.
  EXPECT_EQ(std::string(ascii::escape_default(0x00).as_str().ptr, 4), "\\x00");
}

}  // namespace

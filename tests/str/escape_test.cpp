// Escapes of whole texts and the debug forms of the text views.
#include <orva/fmt/builders.hpp>
#include <orva/char/encode.hpp>
#include <orva/str/escape.hpp>

#include <gtest/gtest.h>

#include <string>

#include "support/render.hpp"

namespace {

using namespace orva;
using orva_test::show;

Str T(const std::string& s) { return Str(s); }

// Pulls characters until the iterator returns none and joins them as UTF-8. It takes the iterator
// by value, so the caller's own copy does not advance.
template <typename It>
std::string drain(It it) {
  std::string out;
  while (Option<char32_t> c = it.next()) {
    // Four bytes hold the longest UTF-8 encoding of one character; the encoder returns how many it
    // used.
    u8 b[4];
    out.append(reinterpret_cast<char*>(b),
               char_::encode_utf8_raw_unchecked(static_cast<u32>(*c), b));
  }
  return out;
}

TEST(StrEscape, DebugDefaultAndUnicode) {
  struct Row {
    std::string text, debug, default_, unicode;
  };
  const Row rows[] = {
      {"", "", "", ""},
      {"ab", "ab", "ab", "\\u{61}\\u{62}"},
      {"a\"b'\\", "a\\\"b\\'\\\\", "a\\\"b\\'\\\\", "\\u{61}\\u{22}\\u{62}\\u{27}\\u{5c}"},
      {"\t\n\r\x01", "\\t\\n\\r\\u{1}", "\\t\\n\\r\\u{1}", "\\u{9}\\u{a}\\u{d}\\u{1}"},
      // A combining accent is escaped only in first place.
      {"\u0301e\u0301", "\\u{301}e\u0301", "\\u{301}e\\u{301}", "\\u{301}\\u{65}\\u{301}"},
      {"é\u00ad", "é\\u{ad}", "\\u{e9}\\u{ad}", "\\u{e9}\\u{ad}"},
  };
  for (const Row& r : rows) {
    // Each escape is checked twice, character by character through next() and as a whole through
    // Display, so the two ways out of the same iterator cannot drift apart.
    EXPECT_EQ(drain(str::escape_debug(T(r.text))), r.debug) << r.text;
    EXPECT_EQ(drain(str::escape_default(T(r.text))), r.default_) << r.text;
    EXPECT_EQ(drain(str::escape_unicode(T(r.text))), r.unicode) << r.text;
    EXPECT_EQ(show<"{}">(str::escape_debug(T(r.text))), r.debug) << r.text;
    EXPECT_EQ(show<"{}">(str::escape_default(T(r.text))), r.default_) << r.text;
    EXPECT_EQ(show<"{}">(str::escape_unicode(T(r.text))), r.unicode) << r.text;
  }
  // Display shows only what is left.
  const std::string text = "\u0301x\n";
  str::iter::EscapeDebug e = str::escape_debug(T(text));
  for (int i = 0; i < 3; ++i) e.next();
  EXPECT_EQ(show<"{}">(e), "301}x\\n");
}

TEST(StrEscape, CharsDebug) {
  EXPECT_EQ(show<"{:?}">(str::iter::Chars::new_(T(""))), "Chars([])");
  // In the list each character is quoted on its own, so the accent is escaped although it comes
  // second in the text, and the single quote is escaped too.
  EXPECT_EQ(show<"{:?}">(str::iter::Chars::new_(T("a'\u0301"))), "Chars(['a', '\\'', '\\u{301}'])");
  EXPECT_EQ(show<"{:#?}">(str::iter::Chars::new_(T("ab"))), "Chars([\n    'a',\n    'b',\n])");
}

TEST(StrEscape, Utf8ChunksDebugView) {
  // "\xFF" and "b" are separate literals because b is a hex digit and would otherwise join the
  // escape. The last row passes its length, since a plain C string would end at the leading zero
  // byte.
  const std::pair<std::string, std::string> rows[] = {
      {"", "\"\""},
      {"ok", "\"ok\""},
      {"a\xFF"
       "b",
       "\"a\\xFFb\""},
      {"\xE2\x82", "\"\\xE2\\x82\""},
      {"it's \"q\"\n", "\"it's \\\"q\\\"\\n\""},
      {"\u0301", "\"\\u{301}\""},
      {std::string("\0\xC0", 2), "\"\\0\\xC0\""},
  };
  for (auto& [bytes, want] : rows) {
    Bytes b(bytes.data(), bytes.size());
    // Valid stretches print as escaped text and each invalid byte as \xNN. Inside double quotes
    // the single quote stays as it is, unlike in the character list above.
    EXPECT_EQ(show<"{:?}">(str::lossy::DebugView{b}), want);
    EXPECT_EQ(show<"{:?}">(str::lossy::Utf8Chunks(b)), "Utf8Chunks { source: " + want + " }");
  }
  // The alternate form puts the field on its own indented line with a trailing comma.
  EXPECT_EQ(show<"{:#?}">(str::lossy::Utf8Chunks(Bytes("x", 1))),
            "Utf8Chunks {\n    source: \"x\",\n}");
}

}  // namespace

// Display and debug forms of ASCII characters, for every value.
#include <orva/ascii/ascii_char.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/render.hpp"

namespace {

using namespace orva;
using orva_test::show;

TEST(AsciiChar, DebugOfEveryValue) {
  for (int b = 0; b < 0x80; ++b) {
    std::string inner;
    // The named escapes need their own cases: tab is below 0x20 and would otherwise be expected as
    // \x09 instead of \t.
    switch (b) {
      case 0:
        inner = "\\0";
        break;
      case '\t':
        inner = "\\t";
        break;
      case '\n':
        inner = "\\n";
        break;
      case '\r':
        inner = "\\r";
        break;
      case '\'':
        inner = "\\'";
        break;
      case '\\':
        inner = "\\\\";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          char buf[8];
          // Two lower-case hex digits: 0x1B gives \x1b.
          std::snprintf(buf, sizeof buf, "\\x%02x", b);
          inner = buf;
        } else {
          inner = std::string(1, static_cast<char>(b));
        }
    }
    EXPECT_EQ(show<"{:?}">(*ascii::AsciiChar::from_u8(static_cast<u8>(b))), "'" + inner + "'") << b;
  }
  // 0x80 is the first value outside ASCII, so the conversion must give nothing.
  EXPECT_FALSE(ascii::AsciiChar::from_u8(0x80).is_some());
  // A double quote stays bare because the delimiters are single quotes.
  EXPECT_EQ(show<"{:?}">(ascii::AsciiChar{'"'}), "'\"'");
}

TEST(AsciiChar, DisplayIsPadded) {
  EXPECT_EQ(show<"[{}]">(ascii::AsciiChar{'z'}), "[z]");
  EXPECT_EQ(show<"[{:>3}]">(ascii::AsciiChar{'z'}), "[  z]");
  // Width 5 leaves four fill characters around one letter, two on each side when centred.
  EXPECT_EQ(show<"[{:-^5}]">(ascii::AsciiChar{'z'}), "[--z--]");
}

}  // namespace

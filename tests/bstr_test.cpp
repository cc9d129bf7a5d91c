// Byte strings in debug and display form; byte slices as lists.
#include <orva/bstr.hpp>
#include <orva/fmt/builders.hpp>

#include <gtest/gtest.h>

#include <string>

#include "support/render.hpp"

namespace {

using namespace orva;
using orva_test::show;

// Renders byte strings and byte slices through format strings and compares the complete text.
// Debug form escapes what is not printable text, display form puts U+FFFD in place of invalid
// bytes, and plain slices print as lists of numbers.
bstr::ByteStr B(const std::string& s) { return bstr::ByteStr{Bytes(s)}; }

TEST(ByteStr, Debug) {
  // The first row passes its length because the NUL would otherwise end the literal.
  const std::pair<std::string, std::string> rows[] = {
      {std::string("\0\xFF", 2), "\"\\0\\xff\""},
      {"plain", "\"plain\""},
      {"\"'\\", "\"\\\"\\'\\\\\""},
      {"\x01\x7f\t", "\"\\x01\\x7f\\t\""},
      {"é\u0301\u00ad", "\"é\\u{301}\\u{ad}\""},
      {"\xE2\x82"
       "a",
       "\"\\xe2\\x82a\""},
  };
  for (auto& [bytes, want] : rows) EXPECT_EQ(show<"{:?}">(B(bytes)), want);
}

TEST(ByteStr, DisplayIsPaddedLikeText) {
  // Five bytes but four characters once 0xFF becomes U+FFFD. Width and precision count characters:
  // width 7 leaves three fill characters, one before and two after. The literal is split because
  // `b` would be read as part of the hex escape.
  const std::string mixed =
      "a\xFF"
      "bé";
  EXPECT_EQ(show<"{}">(B(mixed)), "a\uFFFDbé");
  EXPECT_EQ(show<"[{:6}]">(B(mixed)), "[a\uFFFDbé  ]");
  EXPECT_EQ(show<"[{:>6}]">(B(mixed)), "[  a\uFFFDbé]");
  EXPECT_EQ(show<"[{:*^7}]">(B(mixed)), "[*a\uFFFDbé**]");
  EXPECT_EQ(show<"[{:.2}]">(B(mixed)), "[a\uFFFD]");
  EXPECT_EQ(show<"[{:5.3}]">(B(mixed)), "[a\uFFFDb  ]");
  EXPECT_EQ(show<"[{:2}]">(B(mixed)), "[a\uFFFDbé]");
  EXPECT_EQ(show<"[{:.0}]">(B("\xFF")), "[]");
  EXPECT_EQ(show<"[{:3}]">(B("")), "[   ]");
}

TEST(ByteSlice, DebugIsAListOfNumbers) {
  const u8 bytes[] = {0, 15, 255};
  EXPECT_EQ(show<"{:?}">(Bytes(bytes, 3)), "[0, 15, 255]");
  EXPECT_EQ(show<"{:x?}">(Bytes(bytes, 3)), "[0, f, ff]");
  EXPECT_EQ(show<"{:X?}">(Bytes(bytes, 3)), "[0, F, FF]");
  EXPECT_EQ(show<"{:?}">(Bytes()), "[]");
  EXPECT_EQ(show<"{:#?}">(Bytes(bytes, 2)), "[\n    0,\n    15,\n]");
}

}  // namespace

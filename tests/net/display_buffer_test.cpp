// The fixed text buffer sink: exact fills, refusal of what does not fit
// (nothing of it kept), characters by their UTF-8 length.
#include <gtest/gtest.h>

#include <string>

#include <orva/fmt/args.hpp>
#include <orva/net/display_buffer.hpp>

using orva::net::display_buffer::DisplayBuffer;

namespace {
template <orva::usize N>
std::string text(const DisplayBuffer<N>& b) {
  return std::string(b.as_str().ptr, b.as_str().len);
}
}  // namespace

TEST(DisplayBuffer, FillsExactlyAndRefusesOverflowWhole) {
  DisplayBuffer<5> b;
  EXPECT_TRUE(b.write_str("abc").is_ok());
  EXPECT_TRUE(b.write_str("def").is_err());  // 6 > 5: nothing of it kept
  EXPECT_EQ(text(b), "abc");
  EXPECT_TRUE(b.write_str("de").is_ok());
  EXPECT_EQ(text(b), "abcde");
  EXPECT_TRUE(b.write_str("").is_ok());
  EXPECT_TRUE(b.write_str("x").is_err());
  EXPECT_EQ(text(b), "abcde");
}

TEST(DisplayBuffer, CharactersFitByTheirEncodedLength) {
  struct Case {
    char32_t c;
    const char* utf8;
  } cases[] = {
      {U'a', "a"}, {U'\u00e9', "\u00e9"}, {U'\u20ac', "\u20ac"}, {U'\U0001F600', "\U0001F600"}};
  for (const Case& c : cases) {
    const std::string want = c.utf8;
    DisplayBuffer<4> b;
    for (orva::usize pad = 0; pad < 4 - want.size() + 1; ++pad) {
      b.len = 0;
      for (orva::usize i = 0; i < pad; ++i) ASSERT_TRUE(b.write_str("-").is_ok());
      ASSERT_TRUE(b.write_char(c.c).is_ok());
      EXPECT_EQ(text(b), std::string(pad, '-') + want);
    }
    // One byte too few: refused, the buffer unchanged.
    b.len = 0;
    for (orva::usize i = 0; i < 4 - want.size() + 1; ++i) ASSERT_TRUE(b.write_str("-").is_ok());
    EXPECT_TRUE(b.write_char(c.c).is_err());
    EXPECT_EQ(text(b), std::string(4 - want.size() + 1, '-'));
  }
}

TEST(DisplayBuffer, IsAFormattingSink) {
  DisplayBuffer<8> b;
  const int v = 1234;
  EXPECT_TRUE(orva::fmt::write(orva::fmt::Write::of(b), ORVA_FORMAT_ARGS("[{:>5}]", v)).is_ok());
  EXPECT_EQ(text(b), "[ 1234]");
  DisplayBuffer<8> c;
  EXPECT_TRUE(orva::fmt::write(orva::fmt::Write::of(c), ORVA_FORMAT_ARGS("[{:>7}]", v)).is_err());
  EXPECT_EQ(text(c), "[   1234");  // the closing bracket did not fit
}

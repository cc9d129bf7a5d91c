// Integers and texts to characters, characters to narrower integers.
#include <gtest/gtest.h>

#include <cstdint>

#include <orva/char/convert.hpp>

namespace {

// Checks conversions at the edges of their valid ranges, then the texts of their errors. Both ways
// of converting an integer are held to the same table, so they must agree on which values are
// characters.
TEST(CharConvert, IntegersAndTextsToCharacters) {
  // The rows sit on both sides of each limit: surrogates 0xD800 to 0xDFFF are refused, and so is
  // everything above 0x10FFFF.
  const std::pair<uint32_t, bool> nums[] = {{0, true},         {0xD7FF, true},     {0xD800, false},
                                            {0xDFFF, false},   {0xE000, true},     {0x10FFFF, true},
                                            {0x110000, false}, {0xFFFFFFFF, false}};
  for (auto [v, ok] : nums) {
    EXPECT_EQ(orva::char_::from_u32(v).is_some(), ok) << std::hex << v;
    EXPECT_EQ(orva::char_::convert::char_try_from_u32(v).is_ok(), ok) << std::hex << v;
  }
  using K = orva::char_::ParseCharError::Kind;
  auto p = orva::char_::convert::from_str("\xE2\x82\xAC");
  ASSERT_TRUE(p.is_ok());
  EXPECT_EQ(p.value(), U'\u20AC');
  EXPECT_EQ(orva::char_::convert::from_str("").error().kind, K::EmptyString);
  EXPECT_EQ(orva::char_::convert::from_str("ab").error().kind, K::TooManyChars);
  // Three bytes but two characters; the euro sign above is also three bytes and is accepted, so
  // the limit counts characters.
  EXPECT_EQ(orva::char_::convert::from_str("\xC3\xA9x").error().kind, K::TooManyChars);
  EXPECT_EQ(orva::char_::try_into_u8(U'\u00FF').value(), 0xFF);
  EXPECT_TRUE(orva::char_::try_into_u8(U'\u0100').is_err());
  EXPECT_EQ(orva::char_::try_into_u16(U'\uFFFF').value(), 0xFFFF);
  EXPECT_TRUE(orva::char_::try_into_u16(U'\U00010000').is_err());
}

}  // namespace

#include <string>

#include <orva/fmt/args.hpp>
#include <orva/string.hpp>

namespace {

// Formats the error twice, once bare and once centred in 50 columns filled with `*`, so one string
// shows both the text and whether padding is honoured.
template <typename E>
std::string show(const E& e) {
  orva::String s;
  EXPECT_TRUE(orva::fmt::write(s.as_write(), orva::fmt::format_args<"{}|{:*^50}">(e, e)).is_ok());
  return std::string(s.as_str().ptr, s.len());
}

// Fixed texts go through the padding of the formatter.
TEST(CharConvert, ErrorTextsHonourWidthAndAlignment) {
  // The text has 41 characters, leaving 9 to fill: 4 go before it and the odd one joins the 5
  // after. Changing a message therefore changes the star counts as well.
  auto bad_u32 = orva::char_::convert::char_try_from_u32(0xD800).error();
  EXPECT_EQ(show(bad_u32),
            "converted integer out of range for `char`|****converted integer out of range for "
            "`char`*****");
  auto narrow = orva::char_::try_into_u8(U'\u0100').error();
  EXPECT_EQ(show(narrow),
            "unicode code point out of range|*********unicode code point out of range**********");
  auto empty = orva::char_::convert::from_str("").error();
  EXPECT_EQ(
      show(empty),
      "cannot parse char from empty string|*******cannot parse char from empty string********");
  auto many = orva::char_::convert::from_str("ab").error();
  EXPECT_EQ(show(many),
            "too many characters in string|**********too many characters in string***********");
}

}  // namespace

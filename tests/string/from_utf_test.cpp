// Strings from UTF-16 units and from bytes in either order, strict and lossy.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <orva/string.hpp>

namespace {

using orva::Str;
using orva::String;
using orva::u8;

std::string std_of(const String& s) { return std::string(s.as_str().ptr, s.len()); }

TEST(StringFromUtf16, UnitsAndByteOrders) {
  // Returns a marker on failure, so the comparison fails instead of reading a value that is not
  // there.
  auto ok = [](orva::Result<String, orva::string::FromUtf16Error> r) {
    EXPECT_TRUE(r.is_ok());
    return r.is_ok() ? std_of(r.value()) : std::string("<error>");
  };
  using K = orva::string::FromUtf16Error::Kind;
  // The pair gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8.
  const uint16_t smile[] = {0xD83D, 0xDE00};
  EXPECT_EQ(ok(String::from_utf16(orva::Slice<const uint16_t>(smile, 2))), "\xF0\x9F\x98\x80");
  // 0xFFFF is a noncharacter but still a scalar value, so even the strict conversion accepts it.
  const uint16_t mixed[] = {0x61, 0xE9, 0x20AC, 0xFFFF};
  EXPECT_EQ(ok(String::from_utf16(orva::Slice<const uint16_t>(mixed, 4))),
            "a\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF");
  EXPECT_EQ(ok(String::from_utf16(orva::Slice<const uint16_t>())), "");
  // In turn: a low surrogate alone, a high one at the end, a high one before an ordinary unit, and
  // a pair in the wrong order.
  const std::vector<std::vector<uint16_t>> lone = {
      {0xDE00}, {0x61, 0xD83D}, {0xD83D, 0x61}, {0xDC00, 0xD800}};
  for (const auto& v : lone) {
    auto r = String::from_utf16(orva::Slice<const uint16_t>(v.data(), v.size()));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind, K::LoneSurrogate);
  }
  // Each lone surrogate becomes one U+FFFD, and the 0x62 after the unpaired 0xD83D is kept. The
  // expected literal is split before "b" because a hex escape would swallow that letter as another
  // digit.
  const uint16_t bad[] = {0x61, 0xDE00, 0xD83D, 0x62, 0xD83D};
  EXPECT_EQ(std_of(String::from_utf16_lossy(orva::Slice<const uint16_t>(bad, 5))),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");

  // Both byte orders, from aligned and unaligned storage.
  alignas(2) const u8 le[] = {0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x61, 0x00};
  // The extra first byte puts the text at an odd address, where it cannot be read as aligned
  // 16-bit units.
  alignas(2) const u8 be[] = {0x00, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x61};
  EXPECT_EQ(ok(String::from_utf16le(orva::Bytes(le + 1, 6))),
            "\xF0\x9F\x98\x80"
            "a");
  // Starting at le + 3 skips the high surrogate, so the input is a lone 0xDE00 and then "a".
  EXPECT_EQ(std_of(String::from_utf16le_lossy(orva::Bytes(le + 3, 4))),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(ok(String::from_utf16be(orva::Bytes(be + 1, 6))),
            "\xF0\x9F\x98\x80"
            "a");
  alignas(2) const u8 le_aligned[] = {0x3D, 0xD8, 0x00, 0xDE, 0x61, 0x00};
  EXPECT_EQ(ok(String::from_utf16le(orva::Bytes(le_aligned, 6))),
            "\xF0\x9F\x98\x80"
            "a");
  const u8 three[] = {0x61, 0x00, 0x62};
  EXPECT_EQ(String::from_utf16le(orva::Bytes(three, 3)).error().kind, K::OddBytes);
  EXPECT_EQ(String::from_utf16be(orva::Bytes(three, 3)).error().kind, K::OddBytes);
  // The lossy form converts the complete unit and turns the single byte left over into one U+FFFD.
  EXPECT_EQ(std_of(String::from_utf16le_lossy(orva::Bytes(three, 3))), "a\xEF\xBF\xBD");
  const u8 be3[] = {0x00, 0x61, 0xD8};
  EXPECT_EQ(std_of(String::from_utf16be_lossy(orva::Bytes(be3, 3))), "a\xEF\xBF\xBD");
  const u8 lone_le[] = {0x00, 0xDC, 0x62, 0x00};
  EXPECT_EQ(String::from_utf16le(orva::Bytes(lone_le, 4)).error().kind, K::LoneSurrogate);
  EXPECT_EQ(std_of(String::from_utf16le_lossy(orva::Bytes(lone_le, 4))),
            "\xEF\xBF\xBD"
            "b");
}

}  // namespace

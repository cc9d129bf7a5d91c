// UTF-16 decoding with unpaired surrogates.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <orva/char/decode.hpp>

namespace {

using orva::u16;

using Item = std::pair<bool, uint32_t>;  // {ok, character or unpaired unit}

// Runs UTF-16 units through decode_utf16 and flattens each result to a flag and a number, so
// characters and unpaired surrogates compare in one list. A second test checks how the error
// prints.
std::vector<Item> decode(std::vector<u16> units) {
  std::vector<Item> out;
  auto it = orva::char_::decode_utf16(orva::Slice<const u16>(units.data(), units.size()));
  while (auto r = it.next()) {
    if (r->is_ok())
      out.push_back({true, uint32_t(r->value())});
    else
      out.push_back({false, r->error().unpaired_surrogate()});
  }
  return out;
}

TEST(CharDecodeUtf16, PairsAndUnpairedSurrogates) {
  EXPECT_EQ(decode({}), (std::vector<Item>{}));
  // The pair gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  EXPECT_EQ(decode({0x0061, 0xD83D, 0xDE00}), (std::vector<Item>{{true, 0x61}, {true, 0x1F600}}));
  EXPECT_EQ(decode({0xDE00}), (std::vector<Item>{{false, 0xDE00}}));
  EXPECT_EQ(decode({0xD83D}), (std::vector<Item>{{false, 0xD83D}}));
  // The unit after an unpaired high surrogate is decoded on its own.
  EXPECT_EQ(decode({0xD83D, 0x0041}), (std::vector<Item>{{false, 0xD83D}, {true, 0x41}}));
  // The first 0xD800 is reported alone, and the second must still be free to pair with 0xDC00.
  EXPECT_EQ(decode({0xD800, 0xD800, 0xDC00}),
            (std::vector<Item>{{false, 0xD800}, {true, 0x10000}}));
  // The highest possible pair, then 0xE000, the first unit above the surrogates, which stands for
  // itself.
  EXPECT_EQ(decode({0xDBFF, 0xDFFF, 0xFFFF, 0xE000}),
            (std::vector<Item>{{true, 0x10FFFF}, {true, 0xFFFF}, {true, 0xE000}}));
}

}  // namespace

#include <orva/fmt/args.hpp>
#include <orva/string.hpp>

namespace {

TEST(CharDecodeUtf16, ErrorDisplaysTheUnitInLowerCaseHex) {
  // A high surrogate cut off by 0x41 and a lone low one. The 0x41 decodes normally and is skipped,
  // leaving two texts.
  const orva::u16 units[] = {0xDABC, 0x41, 0xDC0F};
  auto it = orva::char_::decode_utf16(orva::Slice<const orva::u16>(units, 3));
  std::vector<std::string> texts;
  while (auto r = it.next()) {
    if (r->is_ok()) continue;
    orva::String s;
    ASSERT_TRUE(orva::fmt::write(s.as_write(), orva::fmt::format_args<"{}">(r->error())).is_ok());
    texts.emplace_back(s.as_str().ptr, s.len());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"unpaired surrogate found: dabc",
                                             "unpaired surrogate found: dc0f"}));
}

}  // namespace

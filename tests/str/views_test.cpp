// Text and byte slices to and from the standard views: the same pointer and
// length both ways, never a copy.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <orva/support/str.hpp>

using orva::Bytes;
using orva::Str;
using orva::u8;

TEST(SliceViews, StrFromAndToStandardViewsKeepsPointerAndLength) {
  const std::string owned = "tour::main";
  const Str s(owned);
  EXPECT_EQ(s.ptr, owned.data());
  EXPECT_EQ(s.len, owned.size());

  const std::string_view v(s);
  EXPECT_EQ(v.data(), owned.data());
  EXPECT_EQ(v.size(), owned.size());
  EXPECT_EQ(std::string(s), owned);

  // An interior NUL is text like any other byte.
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(Str(with_nul).len, 3u);
  EXPECT_EQ(std::string(Str(with_nul)), with_nul);

  // The empty view gives the empty slice, whose pointer is never null.
  const Str empty{std::string_view()};
  EXPECT_EQ(empty.len, 0u);
}

TEST(SliceViews, StrConversionIsAConstantExpression) {
  constexpr Str s{std::string_view("orva::rt")};
  static_assert(s.len == 8 && s[6] == 'r');
  constexpr std::string_view back(s);
  static_assert(back == "orva::rt");
}

TEST(SliceViews, BytesFromAndToByteAndCharViews) {
  const std::vector<u8> v{0x00, 0xFF, 0x7F};
  const Bytes b(v);
  EXPECT_EQ(b.ptr, v.data());
  EXPECT_EQ(b.len, 3u);
  const std::span<const u8> sp(b);
  EXPECT_EQ(sp.data(), v.data());
  EXPECT_EQ(sp.size(), 3u);

  const std::array<u8, 2> a{'o', 'k'};
  EXPECT_EQ(std::string(Bytes(a)), "ok");

  const std::string text = "\xC3\xA9t\xC3\xA9";
  const Bytes tb(text);
  EXPECT_EQ(static_cast<const void*>(tb.ptr), static_cast<const void*>(text.data()));
  EXPECT_EQ(tb.len, text.size());
  EXPECT_EQ(std::string_view(tb), text);
}

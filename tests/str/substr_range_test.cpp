/*
 * Checks that a part is located inside a text by its memory address, not its content, so equal
 * letters stored elsewhere are not found.
 */
#include <gtest/gtest.h>

#include <orva/str/substr_range.hpp>

namespace {

using orva::Str;

TEST(SubstrRange, OnlyPartsOfTheSameMemory) {
  const char text[] = "hello world";
  Str t(text, 11);
  struct Case {
    Str part;
    bool found;
    size_t start, end;
  };
  const char elsewhere[] = "world";
  // An empty part is found at either end, 0 or 11, but nothing may reach past 11, even where text
  // still has its closing NUL.
  const Case cases[] = {
      {Str(text + 6, 5), true, 6, 11},   {Str(text, 0), true, 0, 0},
      {Str(text + 11, 0), true, 11, 11}, {Str(text, 11), true, 0, 11},
      {Str(text + 6, 6), false, 0, 0},   {Str(elsewhere, 5), false, 0, 0},
      {Str(text + 12, 0), false, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = orva::str::substr_range(t, c.part);
    ASSERT_EQ(r.is_some(), c.found) << (c.part.ptr - text);
    if (c.found) {
      EXPECT_EQ(r->start, c.start);
      EXPECT_EQ(r->end, c.end);
    }
  }
}

}  // namespace

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/text.hpp"

#include <orva/str/chars.hpp>

namespace {

using orva::Str;
using orva::usize;
using orva::str::iter::Chars;

using orva_test::utf8;

// Random texts of every length class around the 32-byte switch: the count
// is the number of characters either end yields, also part-way through.
TEST(Chars, CountMatchesIterationFromBothEnds) {
  const char32_t pool[] = {'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF, 0xE9, 0x4E2D};
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    std::vector<char32_t> want;
    std::string text;
    usize n = rng() % 120;
    for (usize i = 0; i < n; ++i) {
      want.push_back(pool[rng() % 10]);
      text += utf8(want.back());
    }
    Chars it = Chars::new_(Str(text));
    ASSERT_EQ(it.count(), want.size());
    std::vector<char32_t> fw, bw;
    for (Chars f = it; auto c = f.next();) fw.push_back(*c);
    for (Chars b = it; auto c = b.next_back();) bw.insert(bw.begin(), *c);
    ASSERT_EQ(fw, want);
    ASSERT_EQ(bw, want);
    // Taking k from the front and j from the back leaves the rest counted.
    Chars part = it;
    usize k = want.empty() ? 0 : rng() % want.size(), j = 0;
    for (usize i = 0; i < k; ++i) part.next();
    if (want.size() > k) j = rng() % (want.size() - k);
    for (usize i = 0; i < j; ++i) part.next_back();
    ASSERT_EQ(part.count(), want.size() - k - j);
  }
}

}  // namespace

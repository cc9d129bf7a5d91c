/*
 * Checks an iterator that cuts text at a separator character, drained from the front, from the
 * back and from both ends in turn. forward and backward empty a fresh iterator into owned strings,
 * while naive works out the expected pieces with a plain byte search. The table test pins the edge
 * cases around empty pieces, and the random test compares every way of draining with naive on
 * multi-byte text.
 */
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <orva/str/split.hpp>

namespace {

using orva::Str;
using orva::usize;
using orva::str::iter::SplitInternal;
using Pieces = std::vector<std::string>;

// The Str points into s without copying, so s has to outlive it.
Str S(const std::string& s) { return Str(s); }

Pieces forward(const std::string& h, char32_t sep, bool trailing) {
  SplitInternal it = SplitInternal::new_(S(h), sep, trailing);
  Pieces out;
  while (auto p = it.next()) out.emplace_back(p->ptr, p->len);
  // An exhausted iterator must stay exhausted when asked again.
  EXPECT_TRUE(it.next().is_none());
  return out;
}
Pieces backward(const std::string& h, char32_t sep, bool trailing) {
  SplitInternal it = SplitInternal::new_(S(h), sep, trailing);
  Pieces out;
  while (auto p = it.next_back()) out.emplace_back(p->ptr, p->len);
  EXPECT_TRUE(it.next_back().is_none());
  return out;
}

// The reference: cut at every occurrence; drop a final empty piece when
// trailing empties are not allowed.
Pieces naive(const std::string& h, const std::string& sep, bool trailing) {
  Pieces out;
  usize start = 0;
  // Searching bytes is enough: in valid UTF-8 an encoded character cannot match in the middle of
  // another one.
  for (usize at; (at = h.find(sep, start)) != std::string::npos; start = at + sep.size())
    out.push_back(h.substr(start, at - start));
  out.push_back(h.substr(start));
  // At most one piece goes: ",," leaves two empty pieces, and an empty text leaves none.
  if (!trailing && out.back().empty()) out.pop_back();
  return out;
}

TEST(SplitInternal, Cases) {
  struct Case {
    std::string h;
    bool trailing;
    Pieces want;
  };
  const Case cases[] = {
      {"a,b,", true, {"a", "b", ""}},
      {"a,b,", false, {"a", "b"}},
      {"", true, {""}},
      {"", false, {}},
      {",", true, {"", ""}},
      {",", false, {""}},
      {",,a", false, {"", "", "a"}},
      {"abc", true, {"abc"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forward(c.h, ',', c.trailing), c.want) << c.h << " " << c.trailing;
    Pieces rev = c.want;
    std::reverse(rev.begin(), rev.end());
    EXPECT_EQ(backward(c.h, ',', c.trailing), rev) << c.h << " " << c.trailing;
  }
}

TEST(SplitInternal, RandomTextsBothEnds) {
  // The encodings of U+00AC and U+20AC both end in the byte AC, so finding a separator's last byte
  // does not prove a match.
  const std::string pieces[] = {"a", ",", "\xc2\xac", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "b"};
  const char32_t seps[] = {',', 0x20AC, 0x1F600, 0xAC};
  std::mt19937 rng(21);
  for (int round = 0; round < 2000; ++round) {
    std::string h;
    usize n = rng() % 20;
    for (usize i = 0; i < n; ++i) h += pieces[rng() % 6];
    char32_t sep = seps[rng() % 4];
    std::string enc = sep == ','       ? ","
                      : sep == 0x20AC  ? "\xe2\x82\xac"
                      : sep == 0x1F600 ? "\xf0\x9f\x98\x80"
                                       : "\xc2\xac";
    for (bool trailing : {true, false}) {
      Pieces want = naive(h, enc, trailing);
      ASSERT_EQ(forward(h, sep, trailing), want) << h;
      Pieces rev = want;
      std::reverse(rev.begin(), rev.end());
      ASSERT_EQ(backward(h, sep, trailing), rev) << h;

      // Taking from both ends in turn yields every piece exactly once.
      SplitInternal it = SplitInternal::new_(S(h), sep, trailing);
      Pieces front, back;
      for (bool turn = false;; turn = !turn) {
        auto p = turn ? it.next_back() : it.next();
        if (!p) break;
        (turn ? back : front).emplace_back(p->ptr, p->len);
      }
      // The back pieces were collected last to first, so they are turned round before being joined
      // to the front ones.
      std::reverse(back.begin(), back.end());
      front.insert(front.end(), back.begin(), back.end());
      ASSERT_EQ(front, want) << h << " trailing " << trailing;
    }
  }
}

}  // namespace

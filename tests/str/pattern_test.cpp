#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/text.hpp"

#include <orva/str/pattern.hpp>

namespace {

using orva::Str;
using orva::usize;
using orva::str::pattern::CharSearcher;
using orva::str::pattern::is_contained_in;
using orva::str::pattern::Range;
using orva::str::pattern::SearchStep;
using orva::str::pattern::StrSearcher;
using Matches = std::vector<std::pair<usize, usize>>;

Str S(const std::string& s) { return Str(s); }

bool boundary(const std::string& h, usize i) {
  return i == 0 || i == h.size() || (static_cast<unsigned char>(h[i]) & 0xC0) != 0x80;
}

using orva_test::utf8;

// Non-overlapping matches found from the front and from the back.
Matches naive_forward(const std::string& h, const std::string& n) {
  Matches m;
  if (n.empty()) {
    for (usize i = 0; i <= h.size(); ++i)
      if (boundary(h, i)) m.push_back({i, i});
    return m;
  }
  for (usize i = 0; i + n.size() <= h.size();) {
    if (h.compare(i, n.size(), n) == 0) {
      m.push_back({i, i + n.size()});
      i += n.size();
    } else {
      ++i;
    }
  }
  return m;
}
Matches naive_backward(const std::string& h, const std::string& n) {
  Matches m;
  if (n.empty()) {
    for (usize i = h.size() + 1; i-- > 0;)
      if (boundary(h, i)) m.push_back({i, i});
    return m;
  }
  for (usize j = h.size(); j >= n.size();) {
    if (h.compare(j - n.size(), n.size(), n) == 0) {
      m.push_back({j - n.size(), j});
      j -= n.size();
    } else {
      --j;
    }
  }
  return m;
}

// Runs next() to the end and checks the steps tile the haystack, rejects
// never split a character, and the matches are the expected ones.
void check_steps_forward(const std::string& h, const std::string& n, const Matches& want) {
  StrSearcher s = StrSearcher::new_(S(h), S(n));
  Matches got;
  usize pos = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    SearchStep st = s.next();
    if (st.kind == SearchStep::Kind::Done) break;
    ASSERT_EQ(st.start, pos) << "gap or overlap; h=" << h << " n=" << n;
    ASSERT_LE(st.start, st.end);
    ASSERT_LE(st.end, h.size());
    ASSERT_TRUE(boundary(h, st.start) && boundary(h, st.end));
    if (st.kind == SearchStep::Kind::Match)
      got.push_back({st.start, st.end});
    else
      ASSERT_LT(st.start, st.end) << "empty reject";
    pos = st.end;
  }
  EXPECT_EQ(pos, h.size()) << "h=" << h << " n=" << n;
  EXPECT_EQ(got, want) << "h=" << h << " n=" << n;
  EXPECT_EQ(s.next().kind, SearchStep::Kind::Done);
}
void check_steps_backward(const std::string& h, const std::string& n, const Matches& want) {
  StrSearcher s = StrSearcher::new_(S(h), S(n));
  Matches got;
  usize pos = h.size();
  for (int guard = 0; guard < 100000; ++guard) {
    SearchStep st = s.next_back();
    if (st.kind == SearchStep::Kind::Done) break;
    ASSERT_EQ(st.end, pos) << "gap or overlap; h=" << h << " n=" << n;
    ASSERT_LE(st.start, st.end);
    ASSERT_TRUE(boundary(h, st.start) && boundary(h, st.end));
    if (st.kind == SearchStep::Kind::Match)
      got.push_back({st.start, st.end});
    else
      ASSERT_LT(st.start, st.end) << "empty reject";
    pos = st.start;
  }
  EXPECT_EQ(pos, 0u) << "h=" << h << " n=" << n;
  EXPECT_EQ(got, want) << "h=" << h << " n=" << n;
}

Matches matches_fw(const std::string& h, const std::string& n) {
  StrSearcher s = StrSearcher::new_(S(h), S(n));
  Matches m;
  while (auto r = s.next_match()) m.push_back({r->start, r->end});
  return m;
}
Matches matches_bw(const std::string& h, const std::string& n) {
  StrSearcher s = StrSearcher::new_(S(h), S(n));
  Matches m;
  while (auto r = s.next_match_back()) m.push_back({r->start, r->end});
  return m;
}

void check_pair(const std::string& h, const std::string& n, bool with_steps = true) {
  Matches fw = naive_forward(h, n), bw = naive_backward(h, n);
  ASSERT_EQ(matches_fw(h, n), fw) << "h=" << h << " n=" << n;
  ASSERT_EQ(matches_bw(h, n), bw) << "h=" << h << " n=" << n;
  ASSERT_EQ(is_contained_in(S(n), S(h)), h.find(n) != std::string::npos) << "h=" << h << " n=" << n;
  if (with_steps) {
    check_steps_forward(h, n, fw);
    check_steps_backward(h, n, bw);
  }
}

std::string all_over(const char* alphabet, usize k, usize index) {
  std::string s;
  usize base = strlen(alphabet);
  for (usize i = 0; i < k; ++i, index /= base) s += alphabet[index % base];
  return s;
}

// Every needle of up to 6 letters over {a, b} against every haystack of up
// to 10 letters: all periods, factorizations and overlaps of small words.
TEST(StrSearcher, ExhaustiveOverTwoLetters) {
  std::vector<std::string> needles, hays;
  for (usize k = 1; k <= 6; ++k)
    for (usize i = 0; i < (usize{1} << k); ++i) needles.push_back(all_over("ab", k, i));
  for (usize k = 0; k <= 10; ++k)
    for (usize i = 0; i < (usize{1} << k); ++i) hays.push_back(all_over("ab", k, i));
  for (const auto& n : needles)
    for (const auto& h : hays) check_pair(h, n, h.size() <= 8);
}

// Random needles and haystacks over three letters, needles often cut from
// the haystack so that matches are plentiful.
TEST(StrSearcher, RandomThreeLetters) {
  std::mt19937 rng(11);
  for (int round = 0; round < 4000; ++round) {
    usize hl = rng() % 200;
    std::string h;
    for (usize i = 0; i < hl; ++i) h += "abc"[rng() % (round % 2 ? 2 : 3)];
    std::string n;
    if (hl > 0 && rng() % 2) {
      usize a = rng() % hl, len = 1 + rng() % std::min<usize>(40, hl - a);
      n = h.substr(a, len);
    } else {
      usize nl = 1 + rng() % 12;
      for (usize i = 0; i < nl; ++i) n += "abc"[rng() % 3];
    }
    check_pair(h, n);
  }
}

// Needles built to stress the algorithm: periodic, long repeated prefixes,
// matches at both ends, overlapping candidates, longer than the haystack.
TEST(StrSearcher, AdversarialNeedles) {
  struct Case {
    std::string h, n;
  };
  std::vector<Case> cases = {
      {"aaaa", "aa"},
      {"aaaaa", "aa"},
      {"abababababab", "abab"},
      {"abababababa", "ababa"},
      {"aabaabaabaab", "aabaab"},
      {std::string(100, 'a'), std::string(7, 'a')},
      {std::string(100, 'a') + "b", std::string(40, 'a') + "b"},
      {std::string(100, 'a') + "b" + std::string(50, 'a'), "b" + std::string(30, 'a')},
      {"b" + std::string(99, 'a'), "b" + std::string(10, 'a')},
      {std::string(60, 'a') + "ba" + std::string(60, 'a'),
       std::string(20, 'a') + "ba" + std::string(20, 'a')},
      {"abcabcabdabcabcabcabd", "abcabcabd"},
      {"xyzxyz", "xyzxyzx"},
      {"abc", "abcd"},
      {"", "a"},
      {"needle", "needle"},
      {"needle in a haystack, needle", "needle"},
      {"zaaaazaaaazaaaaz", "aaaaz"},
      {"acbacbacbacb", "cbacba"},
      {"baaabaaabaaabaaaab", "aaab"},
      {"aabbaabbaabbaabbaabb", "abbaabba"},
  };
  // The haystack length and a needle much longer than 64, Two-Way territory.
  std::string big;
  for (int i = 0; i < 300; ++i) big += (i % 7 == 0) ? "ab" : "a";
  cases.push_back({big + big, big.substr(10, 150)});
  cases.push_back({big, big + "a"});
  for (const auto& c : cases) check_pair(c.h, c.n);
}

// Non-ASCII characters of every length, including ones that share their
// last byte (U+00AC and U+20AC both end in 0xAC) so that byte matches can
// land inside characters.
TEST(StrSearcher, NonAsciiTexts) {
  const std::string pieces[] = {"a",          "b",           utf8(0xAC),
                                utf8(0x20AC), utf8(0x1F600), utf8(0x100),
                                utf8(0x2000), utf8(0x10000), utf8(0x7FF)};
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    std::string h, n;
    usize hc = rng() % 40, nc = rng() % 4;
    for (usize i = 0; i < hc; ++i) h += pieces[rng() % 9];
    for (usize i = 0; i < nc; ++i) n += pieces[rng() % 9];
    check_pair(h, n);
  }
}

TEST(StrSearcher, EmptyNeedleMatchesAtEveryBoundary) {
  std::string h = "a" + utf8(0x20AC);  // two characters
  StrSearcher s = StrSearcher::new_(S(h), S(""));
  std::vector<SearchStep> want = {SearchStep::match(0, 0), SearchStep::reject(0, 1),
                                  SearchStep::match(1, 1), SearchStep::reject(1, 4),
                                  SearchStep::match(4, 4), SearchStep::done()};
  for (const SearchStep& w : want) {
    SearchStep got = s.next();
    EXPECT_EQ(got, w) << int(got.kind) << " " << got.start << " " << got.end;
  }
  StrSearcher e = StrSearcher::new_(S(""), S(""));
  EXPECT_EQ(e.next(), SearchStep::match(0, 0));
  EXPECT_EQ(e.next(), SearchStep::done());
  check_pair("", "");
  check_pair("abc", "");
}

TEST(StrSearcher, NonOverlappingForward) {
  EXPECT_EQ(matches_fw("aaaa", "aa"), (Matches{{0, 2}, {2, 4}}));
  EXPECT_EQ(matches_bw("aaa", "aa"), (Matches{{1, 3}}));
  EXPECT_EQ(matches_fw("aaa", "aa"), (Matches{{0, 2}}));
}

// The probe search: lengths around its block sizes, needles whose last
// bytes equal the first (it declines), matches in the final aligned block.
TEST(Contains, ProbeSearchAgainstFind) {
  std::mt19937 rng(9);
  for (int round = 0; round < 6000; ++round) {
    usize nl = 2 + rng() % 40;
    usize hl = nl + rng() % 200;
    std::string h, n;
    const char* alpha = round % 3 == 0 ? "ab" : "abcdefgh";
    usize base = strlen(alpha);
    for (usize i = 0; i < hl; ++i) h += alpha[rng() % base];
    if (rng() % 2) {
      usize a = rng() % (hl - nl + 1);
      n = h.substr(a, nl);
      // Sometimes spoil one byte so that only a near miss remains.
      if (rng() % 3 == 0) n[rng() % nl] = 'z';
    } else {
      for (usize i = 0; i < nl; ++i) n += alpha[rng() % base];
    }
    ASSERT_EQ(is_contained_in(S(n), S(h)), h.find(n) != std::string::npos)
        << "h=" << h << " n=" << n;
  }
}

TEST(Contains, EdgeCases) {
  const std::string hay = "the quick brown fox jumps over the lazy dog, again and again";
  EXPECT_TRUE(is_contained_in(S(hay), S(hay)));
  EXPECT_FALSE(is_contained_in(S(hay + "!"), S(hay)));
  EXPECT_TRUE(is_contained_in(S(""), S("")));
  EXPECT_TRUE(is_contained_in(S(""), S(hay)));
  EXPECT_FALSE(is_contained_in(S("x"), S("")));
  // Last four bytes equal the first byte: the probe declines, Two-Way finds.
  std::string n = "aXaaaa";
  for (usize pad : {usize{0}, usize{5}, usize{17}, usize{100}}) {
    std::string h = std::string(pad, 'a') + "aXaaa" + std::string(pad, 'b') + n;
    EXPECT_TRUE(is_contained_in(S(n), S(h))) << pad;
    EXPECT_FALSE(is_contained_in(S("aXaaaaa"), S(h))) << pad;
  }
  // The marker-length needles the backtrace printer uses, at every offset of
  // a long haystack, including the very end.
  const std::string marker26 = "__zelk_end_short_backtrace";
  ASSERT_EQ(marker26.size(), 26u);
  for (usize at = 0; at + marker26.size() <= 300; at += 7) {
    std::string h(300, '_');
    h.replace(at, marker26.size(), marker26);
    EXPECT_TRUE(is_contained_in(S(marker26), S(h))) << at;
    std::string spoiled = marker26;
    spoiled[25] = 'X';
    EXPECT_FALSE(is_contained_in(S(spoiled), S(h))) << at;
  }
  std::string h(300, '_');
  h.replace(300 - 26, 26, marker26);
  EXPECT_TRUE(is_contained_in(S(marker26), S(h)));
}

// Character search from both ends against a naive scan; the matches from
// the back are those from the front, reversed.
TEST(CharSearcher, BothDirectionsAgainstNaive) {
  const char32_t chars[] = {'a',    'z',     0xAC,  0x20AC,   0x1F600, 0x100,
                            0x2000, 0x10000, 0x7FF, 0x10FFFF, 0x80};
  std::mt19937 rng(13);
  for (int round = 0; round < 3000; ++round) {
    std::string h;
    usize hc = rng() % 60;
    for (usize i = 0; i < hc; ++i) h += utf8(chars[rng() % 11]);
    char32_t c = chars[rng() % 11];
    std::string enc = utf8(c);
    Matches want;
    for (usize i = 0; i + enc.size() <= h.size(); ++i)
      if (boundary(h, i) && h.compare(i, enc.size(), enc) == 0) want.push_back({i, i + enc.size()});

    CharSearcher f = CharSearcher::new_(S(h), c);
    EXPECT_EQ(f.needle_len, enc.size());
    Matches fw;
    while (auto r = f.next_match()) fw.push_back({r->start, r->end});
    ASSERT_EQ(fw, want) << h;
    CharSearcher b = CharSearcher::new_(S(h), c);
    Matches bw;
    while (auto r = b.next_match_back()) bw.push_back({r->start, r->end});
    std::reverse(bw.begin(), bw.end());
    ASSERT_EQ(bw, want) << h;

    // Alternating ends meet in the middle without losing or repeating.
    CharSearcher m = CharSearcher::new_(S(h), c);
    Matches front, back;
    for (bool turn = false;; turn = !turn) {
      auto r = turn ? m.next_match_back() : m.next_match();
      if (!r) {
        r = turn ? m.next_match() : m.next_match_back();
        if (!r) break;
        (turn ? front : back).push_back({r->start, r->end});
        continue;
      }
      (turn ? back : front).push_back({r->start, r->end});
    }
    std::reverse(back.begin(), back.end());
    front.insert(front.end(), back.begin(), back.end());
    ASSERT_EQ(front, want) << h;
  }
}

TEST(CharSearcher, FourByteCharacterNeedsAllFourBytes) {
  // Stray copies of the last byte of U+1F600 (0x80) inside other characters.
  std::string h = utf8(0x100) + utf8(0x2000) + utf8(0x10000) + "x" + utf8(0x1F600) + utf8(0x80);
  CharSearcher s = CharSearcher::new_(S(h), 0x1F600);
  auto r = s.next_match();
  ASSERT_TRUE(r.is_some());
  usize at = utf8(0x100).size() + utf8(0x2000).size() + utf8(0x10000).size() + 1;
  EXPECT_EQ(*r, (Range{at, at + 4}));
  EXPECT_TRUE(s.next_match().is_none());
  CharSearcher t = CharSearcher::new_(S(h), 0x1F600);
  EXPECT_EQ(*t.next_match_back(), (Range{at, at + 4}));
  EXPECT_TRUE(t.next_match_back().is_none());
}

}  // namespace

/*
 * Checks trimming of white space from both ends and repeated removal of a prefix, on ASCII and
 * multi-byte text. Both tests compare the resulting text and also where it lies in the input, so
 * the right letters at the wrong position still fail.
 */
#include <string>

#include <gtest/gtest.h>

#include <orva/str/trim.hpp>

namespace {

using orva::Str;
using orva::usize;

Str S(const std::string& s) { return Str(s); }

TEST(Trim, WhiteSpaceFromBothEnds) {
  struct Case {
    std::string in;
    // Counted in bytes: U+3000 takes three and U+0085 two, so "mid" begins at 5. Input that is all
    // white space must give an empty result at 0, not at the end.
    usize start;  // where the result begins
    std::string want;
  };
  const std::string ideographic = "\xe3\x80\x80";  // U+3000
  const std::string nel = "\xc2\x85";              // U+0085
  const std::string nbsp = "\xc2\xa0";             // U+00A0
  const std::string ogham = "\xe1\x9a\x80";        // U+1680
  const std::string line_sep = "\xe2\x80\xa8";     // U+2028
  const std::string zwsp = "\xe2\x80\x8b";         // U+200B: not white space
  const std::string mongolian = "\xe1\xa0\x8e";    // U+180E: not white space
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 0, "abc"},
      {"  abc\t\n", 2, "abc"},
      {"\x0b\x0c\rx y\r", 3, "x y"},
      {"    ", 0, ""},
      {ideographic + nel + "mid" + nbsp + ogham, 5, "mid"},
      {line_sep + "\xe2\x80\xa9" + "\xe2\x80\xaf" + "\xe2\x81\x9f" + "q" + "\xe2\x80\x8a", 12, "q"},
      {zwsp + "z" + zwsp, 0, zwsp + "z" + zwsp},
      {mongolian + " ", 0, mongolian},
      {ideographic + ideographic, 0, ""},
      {" \xc3\xa9 ", 1, "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    Str r = orva::str::trim(S(c.in));
    EXPECT_EQ(std::string(r), c.want) << c.in;
    EXPECT_EQ(r.ptr, c.in.data() + c.start) << c.in;
  }
}

TEST(Trim, StartMatchesOfAText) {
  struct Case {
    std::string in, prefix, want;
  };
  // Only whole copies of the prefix go, so "aaa" without "aa" keeps one "a". An empty prefix
  // removes nothing.
  const Case cases[] = {
      {"ababc", "ab", "c"},
      {"abab", "ab", ""},
      {"aaa", "aa", "a"},
      {"xyz", "ab", "xyz"},
      {"", "ab", ""},
      {"abc", "", "abc"},
      {"\xe2\x82\xac\xe2\x82\xac\xc2\xac", "\xe2\x82\xac", "\xc2\xac"},
      {"ab", "abc", "ab"},
      {"abcabcab", "abc", "ab"},
  };
  for (const Case& c : cases) {
    Str r = orva::str::trim_start_matches(S(c.in), S(c.prefix));
    EXPECT_EQ(std::string(r), c.want) << c.in << " / " << c.prefix;
    // Only the front may move; the result ends where the input ends, even when it is empty.
    EXPECT_EQ(r.ptr + r.len, c.in.data() + c.in.size());
  }
}

}  // namespace

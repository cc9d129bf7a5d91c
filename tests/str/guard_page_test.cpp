// Every word-at-a-time and vector text routine on every length from 0 to 300,
// with the input ending at an unreadable page and, for the backward loops,
// starting right after one. Results must equal those on an ordinary heap
// copy of the same bytes, and no routine may touch a byte outside its input.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <orva/path.hpp>
#include <orva/slice/memchr.hpp>
#include <orva/str/case.hpp>
#include <orva/str/count.hpp>
#include <orva/str/lossy.hpp>
#include <orva/str/pattern.hpp>
#include <orva/str/validations.hpp>
#include <orva/string.hpp>

#include "support/guard_page.hpp"

using orva::Bytes;
using orva::Str;

namespace {

constexpr size_t MAX_LEN = 300;

// The texts of each length: plain ASCII, ASCII ending in the searched byte,
// mixed-width UTF-8 cut at a character boundary, and UTF-8 cut inside a
// character or ending in a byte that never occurs in UTF-8.
struct Text {
  const char* family;
  std::string bytes;
  int valid;  // 1 valid UTF-8, 0 not, -1 as it happens to fall
};

// Returns five texts of exactly n bytes each. With n = 0 all five are empty, which is why the 0xFF
// family counts as valid there.
std::vector<Text> texts_of(size_t n) {
  std::vector<Text> out;
  out.push_back({"ascii", std::string(n, 'a'), 1});
  std::string last(n, 'a');
  if (n > 0) last[n - 1] = 'z';
  out.push_back({"ascii ending in z", last, 1});
  // Whole characters of every width while they fit, then ASCII to the length.
  static const char* const chars[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                      "/", "z"};
  std::string valid, cut;
  // One round of the six pieces is 1+2+3+4+1+1 = 12 bytes. Pieces are added until n is reached and
  // the surplus is cut off, wherever that falls: n = 3 ends neatly after the two-byte character,
  // while n = 5 keeps only two bytes of the three-byte one.
  for (size_t k = 0; cut.size() < n; ++k) cut += chars[k % 6];
  cut.resize(n);
  for (size_t k = 0;; ++k) {
    const std::string c = chars[k % 6];
    // Stops at the first character that does not fit, and the rest is filled with 'a'. For n = 5
    // the one-byte and two-byte characters go in, the three-byte one would make six, and two 'a'
    // follow.
    if (valid.size() + c.size() > n) break;
    valid += c;
  }
  valid.resize(n, 'a');
  out.push_back({"utf-8", valid, 1});
  out.push_back({"utf-8 cut anywhere", cut, -1});
  std::string bad(n, 'b');
  if (n > 0) bad[n - 1] = '\xFF';
  out.push_back({"ending in 0xFF", bad, n == 0 ? 1 : 0});
  return out;
}

// Calls the check twice for each text, once per placement: 301 lengths, five texts and two
// placements make 3010 calls. One page serves them all, so a check should not keep its view after
// returning. An ASSERT inside a check leaves only that call, and the loop goes on to the next
// text.
template <typename F>
void for_each_placement(F&& check) {
  orva_test::GuardedPage page;
  for (size_t n = 0; n <= MAX_LEN; ++n) {
    for (const Text& t : texts_of(n)) {
      check(t, page.at_end(t.bytes), "at the end of the page");
      check(t, page.at_start(t.bytes), "at the start of the page");
    }
  }
}

// Gives family, length and placement, enough to rebuild the failing input with texts_of.
std::string where(const Text& t, const char* place) {
  return std::string(t.family) + ", " + std::to_string(t.bytes.size()) + " bytes " + place;
}

// Does no validation, so the search and case tests return early on texts not known to be valid
// before they call this.
Str as_str(Bytes b) { return Str::from_utf8_unchecked(b); }

}  // namespace

TEST(GuardPage, Utf8ValidationAndChunks) {
  for_each_placement([](const Text& t, Bytes g, const char* place) {
    auto got = orva::str::validations::run_utf8_validation(g);
    auto want = orva::str::validations::run_utf8_validation(Bytes(t.bytes));
    ASSERT_EQ(got.is_ok(), want.is_ok()) << where(t, place);
    // The "cut anywhere" family has no fixed verdict, so for it only the agreement with the heap
    // copy is checked.
    if (t.valid >= 0) {
      ASSERT_EQ(got.is_ok(), t.valid == 1) << where(t, place);
    }
    if (got.is_err()) {
      ASSERT_TRUE(got.error() == want.error()) << where(t, place);
    }
    // The valid and invalid parts of the chunks together must cover the input exactly, with no
    // byte dropped or reported twice.
    size_t chunks = 0, seen = 0;
    orva::str::Utf8Chunks it{g};
    while (auto c = it.next()) {
      ++chunks;
      seen += c->valid.len + c->invalid.len;
    }
    ASSERT_EQ(seen, t.bytes.size()) << where(t, place);
  });
}

TEST(GuardPage, ByteSearchBothWays) {
  namespace m = orva::slice::memchr;
  for_each_placement([](const Text& t, Bytes g, const char* place) {
    // 'z' occurs in one family only as the very last byte, 'a' is often found at once, '/' occurs
    // only in the mixed texts, and 0x01 is in none of them, so that search has to reach the far
    // end of the input.
    for (char x : {'z', 'a', '/', '\x01'}) {
      const size_t first = t.bytes.find(x), last = t.bytes.rfind(x);
      const auto f = m::memchr(static_cast<orva::u8>(x), g);
      const auto fa = m::memchr_aligned(static_cast<orva::u8>(x), g);
      const auto r = m::memrchr(static_cast<orva::u8>(x), g);
      // An empty result is mapped to npos, so that "not found" compares directly with what
      // std::string reports.
      ASSERT_EQ(f.is_some() ? *f : std::string::npos, first) << x << " in " << where(t, place);
      ASSERT_EQ(fa.is_some() ? *fa : std::string::npos, first) << x << " in " << where(t, place);
      ASSERT_EQ(r.is_some() ? *r : std::string::npos, last) << x << " in " << where(t, place);
    }
  });
}

TEST(GuardPage, CharacterCounts) {
  namespace c = orva::str::count;
  for_each_placement([](const Text& t, Bytes g, const char* place) {
    size_t want = 0;
    // Counts the bytes that are not of the form 10xxxxxx, the continuation bytes. For C3 A9 the
    // first counts and the second does not, giving one character. This is defined for any bytes,
    // so the cut texts take part as well.
    for (unsigned char b : t.bytes) want += (b & 0xC0) != 0x80;
    ASSERT_EQ(c::char_count_general_case(g), want) << where(t, place);
    ASSERT_EQ(c::do_count_chars(as_str(g)), want) << where(t, place);
    ASSERT_EQ(c::count_chars(as_str(g)), want) << where(t, place);
  });
}

TEST(GuardPage, SubstringAndCharacterSearch) {
  namespace p = orva::str::pattern;
  // Needles short and long enough for the vector probe, and one that
  // never occurs; each is also placed against the guard itself.
  const std::vector<std::string> needles = {
      "z", "az", "\xE2\x82\xAC", "aaaaaaaaaaaaaaaaaz", "\xF0\x9F\x98\x80/z", "q"};
  // A second page, so that needle and haystack can both end at a guard during the same search.
  orva_test::GuardedPage needle_page;
  for_each_placement([&](const Text& t, Bytes g, const char* place) {
    if (t.valid != 1) return;
    const Str hay = as_str(g);
    for (const std::string& n : needles) {
      const size_t first = t.bytes.find(n), last = t.bytes.rfind(n);
      const Str needle = as_str(needle_page.at_end(n));
      ASSERT_EQ(p::is_contained_in(needle, hay), first != std::string::npos)
          << n << " in " << where(t, place);
      auto s = p::StrSearcher::new_(hay, needle);
      auto fm = s.next_match();
      ASSERT_EQ(fm.is_some() ? fm->start : std::string::npos, first)
          << n << " in " << where(t, place);
      // A searcher remembers how far it has come, so the backward search starts from a fresh one
      // instead of the one that has already moved forward.
      auto sb = p::StrSearcher::new_(hay, needle);
      auto lm = sb.next_match_back();
      ASSERT_EQ(lm.is_some() ? lm->start : std::string::npos, last)
          << n << " in " << where(t, place);
    }
    // These take one, three and four bytes in UTF-8. The expected positions come from a plain byte
    // search for the encoded form.
    for (char32_t ch : {U'z', U'\u20AC', U'\U0001F600'}) {
      orva::u8 enc[4];
      const size_t len = orva::char_::encode_utf8_raw_unchecked(ch, enc);
      const std::string n(reinterpret_cast<const char*>(enc), len);
      auto cs = p::CharSearcher::new_(hay, ch);
      auto fm = cs.next_match();
      ASSERT_EQ(fm.is_some() ? fm->start : std::string::npos, t.bytes.find(n)) << where(t, place);
      auto cb = p::CharSearcher::new_(hay, ch);
      auto lm = cb.next_match_back();
      ASSERT_EQ(lm.is_some() ? lm->start : std::string::npos, t.bytes.rfind(n)) << where(t, place);
    }
  });
}

TEST(GuardPage, CaseMapping) {
  for_each_placement([](const Text& t, Bytes g, const char* place) {
    if (t.valid != 1) return;
    const Str heap(t.bytes);
    // Both results are copied into std::string, so the comparison is of contents and not of where
    // the input lay.
    ASSERT_EQ(std::string(orva::str::to_lowercase(as_str(g)).as_str()),
              std::string(orva::str::to_lowercase(heap).as_str()))
        << where(t, place);
    ASSERT_EQ(std::string(orva::str::to_uppercase(as_str(g)).as_str()),
              std::string(orva::str::to_uppercase(heap).as_str()))
        << where(t, place);
  });
}

TEST(GuardPage, PathComponentsBothWays) {
  // Collects the component texts from the front or from the back. The backward list stays in
  // reverse order, since it is only compared with another backward list.
  auto texts = [](orva::path::Path p, bool back) {
    std::vector<std::string> out;
    auto c = p.components();
    while (auto x = back ? c.next_back() : c.next())
      out.push_back(std::string(x->as_os_str().as_encoded_bytes()));
    return out;
  };
  // Paths are built from raw bytes, so no family is skipped here, not even the invalid ones. The
  // '/' among the mixed pieces yields several components once a text is long enough.
  for_each_placement([&](const Text& t, Bytes g, const char* place) {
    const auto guarded = orva::path::Path::from_bytes(g);
    const auto heap = orva::path::Path::from_bytes(Bytes(t.bytes));
    ASSERT_EQ(texts(guarded, false), texts(heap, false)) << where(t, place);
    ASSERT_EQ(texts(guarded, true), texts(heap, true)) << where(t, place);
  });
}

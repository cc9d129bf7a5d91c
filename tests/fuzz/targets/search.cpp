// Substring and character search, from the front and from the back, against
// std::string_view's find and rfind, and the byte search against memchr and
// memrchr.
#include <cstring>
#include <string>
#include <vector>

#include <orva/slice/memchr.hpp>
#include <orva/str/pattern.hpp>
#include <orva/str/validations.hpp>

#include "fuzz/fuzz.hpp"

namespace {

using orva::str::pattern::Range;

// Non-overlapping matches from the front, as find() steps past each match;
// an empty needle matches at every character boundary.
std::vector<size_t> front_matches(std::string_view h, std::string_view n) {
  std::vector<size_t> out;
  size_t pos = 0;
  // The end of the text is a position too, so the bound is inclusive: an empty needle in "ab"
  // matches at 0, 1 and 2, and the step past 2 gives 3, which ends the loop.
  while (pos <= h.size()) {
    size_t at = h.find(n, pos);
    if (at == std::string_view::npos) break;
    out.push_back(at);
    if (n.empty()) {
      // Step to the next character boundary.
      ++at;
      while (at < h.size() && (static_cast<unsigned char>(h[at]) & 0xC0) == 0x80) ++at;
      pos = at;
    } else {
      pos = at + n.size();
    }
  }
  return out;
}

// Non-overlapping matches taken from the end, in the order found. They are not the front matches
// reversed: "aa" in "aaa" gives 0 from the front and 1 from the back, so each direction needs its
// own reference.
std::vector<size_t> back_matches(std::string_view h, std::string_view n) {
  std::vector<size_t> out;
  size_t end = h.size();
  while (true) {
    if (end < n.size()) break;
    // Cutting the text at `end` keeps a match from reaching into the one found before it.
    size_t at = h.substr(0, end).rfind(n);
    if (at == std::string_view::npos) break;
    out.push_back(at);
    if (n.empty()) {
      // Stops before --at would wrap below zero.
      if (at == 0) break;
      --at;
      while (at > 0 && (static_cast<unsigned char>(h[at]) & 0xC0) == 0x80) --at;
      end = at;
    } else {
      end = at;
    }
  }
  return out;
}

}  // namespace

ORVA_FUZZ_TARGET(search) {
  using namespace orva_fuzz;
  namespace pat = orva::str::pattern;
  Input in{data, size};
  const std::string_view needle = in.bytes(40);
  const std::string_view hay = in.rest();

  // Bytes: every byte value of the needle searched both ways.
  for (unsigned char b : needle.substr(0, 4)) {
    // Only the first four needle bytes are tried, and ahead of the UTF-8 check, because a byte
    // search takes arbitrary bytes.
    auto f = orva::slice::memchr::memchr(b, as_bytes(hay));
    auto r = orva::slice::memchr::memrchr(b, as_bytes(hay));
    const void* gf = std::memchr(hay.data(), b, hay.size());
    const void* gr = memrchr(hay.data(), b, hay.size());
    ORVA_FUZZ_CHECK(f.is_some() == (gf != nullptr), escaped(hay));
    // With no match, `!f` ends the test before a null gf reaches the subtraction.
    ORVA_FUZZ_CHECK(!f || *f == static_cast<size_t>(static_cast<const char*>(gf) - hay.data()),
                    escaped(hay));
    ORVA_FUZZ_CHECK(r.is_some() == (gr != nullptr), escaped(hay));
    ORVA_FUZZ_CHECK(!r || *r == static_cast<size_t>(static_cast<const char*>(gr) - hay.data()),
                    escaped(hay));
  }

  // The searches below take text, and the hand decoding of the first character counts on a whole,
  // well-formed sequence at the start of the needle.
  if (orva::str::validations::run_utf8_validation(as_bytes(hay)).is_err() ||
      orva::str::validations::run_utf8_validation(as_bytes(needle)).is_err())
    return 0;
  const std::string detail = escaped(needle) + " in " + escaped(hay);

  std::vector<size_t> got;
  auto fw = pat::StrSearcher::new_(as_str(hay), as_str(needle));
  while (auto m = fw.next_match()) {
    ORVA_FUZZ_CHECK(m->end - m->start == needle.size(), detail);
    got.push_back(m->start);
  }
  ORVA_FUZZ_CHECK(got == front_matches(hay, needle), detail);

  got.clear();
  auto bw = pat::StrSearcher::new_(as_str(hay), as_str(needle));
  while (auto m = bw.next_match_back()) got.push_back(m->start);
  ORVA_FUZZ_CHECK(got == back_matches(hay, needle), detail);

  ORVA_FUZZ_CHECK(pat::is_contained_in(as_str(needle), as_str(hay)) ==
                      (hay.find(needle) != std::string_view::npos),
                  detail);

  // The needle's first character, searched as a character.
  if (!needle.empty()) {
    const unsigned char b0 = static_cast<unsigned char>(needle[0]);
    const size_t w = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    const std::string_view ch = needle.substr(0, w);
    uint32_t c = w == 1 ? b0 : w == 2 ? b0 & 0x1F : w == 3 ? b0 & 0x0F : b0 & 0x07;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 41 = 233, or
    // U+00E9.
    for (size_t k = 1; k < w; ++k) c = (c << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
    got.clear();
    auto cs = pat::CharSearcher::new_(as_str(hay), c);
    while (auto m = cs.next_match()) got.push_back(m->start);
    // In valid UTF-8 no sequence starts inside another, so a character is found exactly where its
    // encoded bytes are and the substring reference serves here too.
    ORVA_FUZZ_CHECK(got == front_matches(hay, ch), detail);
    got.clear();
    auto cb = pat::CharSearcher::new_(as_str(hay), c);
    while (auto m = cb.next_match_back()) got.push_back(m->start);
    ORVA_FUZZ_CHECK(got == back_matches(hay, ch), detail);
  }
  return 0;
}

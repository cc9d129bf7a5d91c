// The validator against a reference decoder that works by arithmetic on code
// point ranges instead of lead-byte tables: a prefix of a sequence is
// accepted while some scalar value of the announced length could still
// start with it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <orva/str/converts.hpp>
#include <orva/str/validations.hpp>

namespace {

using orva::Bytes;
using orva::u8;

struct Outcome {
  bool ok;
  size_t valid_up_to;
  int error_len;  // -1: input ends inside a sequence
  bool operator==(const Outcome& o) const {
    return ok == o.ok && (ok || (valid_up_to == o.valid_up_to && error_len == o.error_len));
  }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  if (o.ok) return os << "ok";
  return os << "error(valid_up_to=" << o.valid_up_to << ", error_len=" << o.error_len << ")";
}

// Could a sequence of `m` bytes whose first `k` bytes are p[0..k) still encode
// a scalar value of that length?
bool viable(const u8* p, int k, int m) {
  static const unsigned lead_bits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static const unsigned min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
  static const unsigned max_for_len[5] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
  unsigned lo = p[0] & lead_bits[m];
  for (int j = 1; j < k; ++j) lo = (lo << 6) | (p[j] & 0x3F);
  int missing = m - k;
  unsigned hi = lo;
  for (int j = 0; j < missing; ++j) {
    lo = lo << 6;
    hi = (hi << 6) | 0x3F;
  }
  unsigned a = std::max(lo, min_for_len[m]), b = std::min(hi, max_for_len[m]);
  if (a > b) return false;
  // Some value in [a, b] outside the surrogates?
  return a < 0xD800 || b > 0xDFFF;
}

Outcome reference(const u8* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    u8 b = s[i];
    int m = b < 0x80             ? 1
            : (b & 0xE0) == 0xC0 ? 2
            : (b & 0xF0) == 0xE0 ? 3
            : (b & 0xF8) == 0xF0 ? 4
                                 : 0;
    if (m == 0 || !viable(s + i, 1, m)) return {false, i, 1};
    for (int j = 1; j < m; ++j) {
      if (i + j >= n) return {false, i, -1};
      if ((s[i + j] & 0xC0) != 0x80 || !viable(s + i, j + 1, m)) return {false, i, j};
    }
    i += m;
  }
  return {true, 0, 0};
}

Outcome ours(const u8* s, size_t n) {
  auto r = orva::str::validations::run_utf8_validation(Bytes(s, n));
  if (r.is_ok()) return {true, 0, 0};
  auto e = r.error();
  return {false, e.valid_up_to(), e.error_len() ? int(*e.error_len()) : -1};
}

Outcome ours(const std::vector<u8>& v) { return ours(v.data(), v.size()); }
Outcome reference(const std::vector<u8>& v) { return reference(v.data(), v.size()); }

std::string hex(const u8* s, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02X ", s[i]);
    out += b;
  }
  return out;
}

// The reference itself, on the cases whose answers are easy to see.
TEST(Utf8Reference, AgreesWithHandDerivedAnswers) {
  const u8 ok[] = {0xE2, 0x82, 0xAC};
  EXPECT_EQ(reference(ok, 3), (Outcome{true, 0, 0}));
  const u8 surrogate[] = {0xED, 0xA0, 0x80};
  EXPECT_EQ(reference(surrogate, 3), (Outcome{false, 0, 1}));
  const u8 trunc[] = {0x41, 0xF0, 0x9F, 0x98};
  EXPECT_EQ(reference(trunc, 4), (Outcome{false, 1, -1}));
}

TEST(Utf8Validation, EveryOneAndTwoByteSequence) {
  for (int a = 0; a < 256; ++a) {
    u8 s1[1] = {u8(a)};
    ASSERT_EQ(ours(s1, 1), reference(s1, 1)) << hex(s1, 1);
    for (int b = 0; b < 256; ++b) {
      u8 s2[2] = {u8(a), u8(b)};
      ASSERT_EQ(ours(s2, 2), reference(s2, 2)) << hex(s2, 2);
    }
  }
}

TEST(Utf8Validation, EveryThreeByteSequence) {
  for (unsigned x = 0; x < (1u << 24); ++x) {
    u8 s[3] = {u8(x >> 16), u8(x >> 8), u8(x)};
    Outcome got = ours(s, 3), want = reference(s, 3);
    if (!(got == want)) FAIL() << hex(s, 3) << " got " << got << " want " << want;
  }
}

// The answer for `n` bytes at `at` inside otherwise ASCII text: the text
// before is valid, and no sequence reaches more than one byte past the
// window, so the reference needs only the window and the byte after it.
Outcome reference_embedded(const std::vector<u8>& buf, size_t at, size_t n) {
  size_t m = std::min(n + 1, buf.size() - at);
  Outcome o = reference(&buf[at], m);
  if (!o.ok) o.valid_up_to += at;
  return o;
}

// The same sequences inside longer ASCII text, straddling the 32-byte lanes
// and 64-byte blocks of the vector check, and at the very end of the input.
// The sanitized build checks memory safety, not the whole space: it walks
// the sequences with a stride that still visits every lead byte.
#ifdef ORVA_SANITIZED
constexpr unsigned SANITIZED_STRIDE = 7;
#else
constexpr unsigned SANITIZED_STRIDE = 1;
#endif

TEST(Utf8Validation, EveryThreeByteSequenceInsideLongText) {
  for (size_t at : {size_t(62), size_t(137)}) {
    std::vector<u8> buf(140, 'a');
    for (unsigned x = 0; x < (1u << 24); x += SANITIZED_STRIDE) {
      buf[at] = u8(x >> 16);
      buf[at + 1] = u8(x >> 8);
      buf[at + 2] = u8(x);
      Outcome got = ours(buf), want = reference_embedded(buf, at, 3);
      if (!(got == want))
        FAIL() << "at " << at << ": " << hex(&buf[at], 3) << " got " << got << " want " << want;
    }
  }
}

TEST(Utf8Validation, TwoByteSequencesAtEveryOffset) {
  for (size_t at = 0; at + 2 <= 140; ++at) {
    std::vector<u8> buf(140, 'z');
    for (unsigned x = 0; x < (1u << 16); x += SANITIZED_STRIDE) {
      buf[at] = u8(x >> 8);
      buf[at + 1] = u8(x);
      Outcome got = ours(buf), want = reference_embedded(buf, at, 2);
      if (!(got == want))
        FAIL() << "at " << at << ": " << hex(&buf[at], 2) << " got " << got << " want " << want;
    }
  }
}

const u8 BOUNDARY[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                       0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1,
                       0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFE, 0xFF};

TEST(Utf8Validation, FourByteSequencesByBoundaryClass) {
  std::vector<u8> longer(100, ' ');
  for (u8 a : BOUNDARY)
    for (u8 b : BOUNDARY)
      for (u8 c : BOUNDARY)
        for (u8 d : BOUNDARY) {
          u8 s[4] = {a, b, c, d};
          Outcome got = ours(s, 4), want = reference(s, 4);
          if (!(got == want)) FAIL() << hex(s, 4) << " got " << got << " want " << want;
          std::memcpy(&longer[61], s, 4);
          got = ours(longer), want = reference(longer);
          if (!(got == want))
            FAIL() << "inside long text: " << hex(s, 4) << " got " << got << " want " << want;
        }
}

TEST(Utf8Validation, RandomFourByteSequences) {
  std::mt19937_64 rng(0x5eed);
  for (int n = 0; n < 4'000'000; ++n) {
    uint64_t r = rng();
    u8 s[4] = {u8(r), u8(r >> 8), u8(r >> 16), u8(r >> 24)};
    // Bias the lead towards the multi-byte range so that most samples get
    // past the first byte.
    if (r >> 63) s[0] = u8(0xC0 | (s[0] & 0x3F));
    if ((r >> 62) & 1) s[1] = u8(0x80 | (s[1] & 0x3F));
    Outcome got = ours(s, 4), want = reference(s, 4);
    if (!(got == want)) FAIL() << hex(s, 4) << " got " << got << " want " << want;
  }
}

// Long mixed texts: runs of valid characters of every width with an
// occasional damaged byte, of lengths that exercise the vector blocks and
// the tail.
TEST(Utf8Validation, RandomLongTexts) {
  std::mt19937_64 rng(42);
  auto push_char = [](std::vector<u8>& v, uint32_t c) {
    if (c < 0x80) {
      v.push_back(u8(c));
    } else if (c < 0x800) {
      v.push_back(u8(0xC0 | (c >> 6)));
      v.push_back(u8(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      v.push_back(u8(0xE0 | (c >> 12)));
      v.push_back(u8(0x80 | ((c >> 6) & 0x3F)));
      v.push_back(u8(0x80 | (c & 0x3F)));
    } else {
      v.push_back(u8(0xF0 | (c >> 18)));
      v.push_back(u8(0x80 | ((c >> 12) & 0x3F)));
      v.push_back(u8(0x80 | ((c >> 6) & 0x3F)));
      v.push_back(u8(0x80 | (c & 0x3F)));
    }
  };
  for (int round = 0; round < 20000; ++round) {
    std::vector<u8> v;
    size_t target = rng() % 400;
    int mode = int(rng() % 4);
    while (v.size() < target) {
      uint64_t r = rng();
      uint32_t c;
      switch ((r >> 40) % (mode == 0 ? 2 : 5)) {
        case 0:
          c = r % 0x80;
          break;
        case 1:
          c = 0x80 + r % (0x800 - 0x80);
          break;
        case 2:
          c = 0x800 + r % (0xD800 - 0x800);
          break;
        case 3:
          c = 0xE000 + r % (0x10000 - 0xE000);
          break;
        default:
          c = 0x10000 + r % (0x110000 - 0x10000);
          break;
      }
      push_char(v, c);
    }
    bool damage = round % 3 != 0;
    if (damage && !v.empty()) {
      size_t at = rng() % v.size();
      switch (rng() % 4) {
        case 0:
          v[at] = u8(rng());
          break;
        case 1:
          v.resize(at);
          break;  // may cut a character short
        case 2:
          v.insert(v.begin() + at, u8(0x80 | (rng() & 0x3F)));
          break;
        default:
          v[at] = u8(0xF5 + rng() % 11);
          break;
      }
    }
    Outcome got = ours(v), want = reference(v);
    if (!(got == want))
      FAIL() << "round " << round << " len " << v.size() << " got " << got << " want " << want;
  }
}

struct StressCase {
  const char* name;
  std::vector<u8> bytes;
  Outcome want;
};

// The classic decoder stress cases; the answers follow from the rules: a
// sequence that can no longer be completed fails at the byte that rules it
// out, counted from its lead.
TEST(Utf8Validation, DecoderStressCases) {
  const std::vector<StressCase> cases = {
      {"empty", {}, {true, 0, 0}},
      {"ascii", {'h', 'i'}, {true, 0, 0}},
      {"largest of each length",
       {0x7F, 0xDF, 0xBF, 0xEF, 0xBF, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF},
       {true, 0, 0}},
      {"smallest of each length",
       {0x00, 0xC2, 0x80, 0xE0, 0xA0, 0x80, 0xF0, 0x90, 0x80, 0x80},
       {true, 0, 0}},
      {"around the surrogates", {0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}, {true, 0, 0}},
      {"overlong zero", {0xC0, 0x80}, {false, 0, 1}},
      {"overlong slash 2", {0xC0, 0xAF}, {false, 0, 1}},
      {"overlong slash 3", {0xE0, 0x80, 0xAF}, {false, 0, 1}},
      {"overlong slash 4", {0xF0, 0x80, 0x80, 0xAF}, {false, 0, 1}},
      {"largest overlong 2", {0xC1, 0xBF}, {false, 0, 1}},
      {"largest overlong 3", {0xE0, 0x9F, 0xBF}, {false, 0, 1}},
      {"largest overlong 4", {0xF0, 0x8F, 0xBF, 0xBF}, {false, 0, 1}},
      {"first surrogate", {0xED, 0xA0, 0x80}, {false, 0, 1}},
      {"last high surrogate", {0xED, 0xAF, 0xBF}, {false, 0, 1}},
      {"first low surrogate", {0xED, 0xB0, 0x80}, {false, 0, 1}},
      {"last surrogate", {0xED, 0xBF, 0xBF}, {false, 0, 1}},
      {"surrogate pair", {0x61, 0xED, 0xA0, 0xBD, 0xED, 0xB2, 0xA9}, {false, 1, 1}},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {false, 0, 1}},
      {"F7 BF BF BF", {0xF7, 0xBF, 0xBF, 0xBF}, {false, 0, 1}},
      {"five-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}, {false, 0, 1}},
      {"six-byte form", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, {false, 0, 1}},
      {"C1", {0x41, 0xC1}, {false, 1, 1}},
      {"F5", {0xF5, 0x80, 0x80, 0x80}, {false, 0, 1}},
      {"FE", {0xFE}, {false, 0, 1}},
      {"FF", {0x41, 0x42, 0xFF}, {false, 2, 1}},
      {"lone continuation", {0x80}, {false, 0, 1}},
      {"continuation after a character", {0xC3, 0xA9, 0xBF}, {false, 2, 1}},
      {"two-byte lead at end", {0x41, 0xC3}, {false, 1, -1}},
      {"three-byte prefix at end", {0xE2, 0x82}, {false, 0, -1}},
      {"four-byte prefix at end", {0x61, 0x62, 0xF0, 0x9F, 0x98}, {false, 2, -1}},
      {"three-byte cut by ASCII", {0xE2, 0x82, 0x41}, {false, 0, 2}},
      {"after three ASCII", {0x61, 0x62, 0x63, 0xE2, 0x82, 0x41}, {false, 3, 2}},
      {"four-byte cut at the fourth", {0xF0, 0x9F, 0x98, 0x41}, {false, 0, 3}},
      {"two-byte lead then lead", {0xC3, 0xC3, 0xA9}, {false, 0, 1}},
      {"E0 with low second", {0xE0, 0x9F, 0x80}, {false, 0, 1}},
      {"F0 at end then bad", {0xF0, 0x41}, {false, 0, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ours(c.bytes), c.want) << c.name;
    EXPECT_EQ(reference(c.bytes), c.want) << "reference disagrees: " << c.name;
  }
}

// Errors far into long inputs: the vector check must hand over the exact
// position, also when the bad sequence begins in one 64-byte block and is
// only detected in the next.
TEST(Utf8Validation, ErrorPositionsInLongInputs) {
  const std::vector<u8> inserts[] = {
      {0xE2, 0x82}, {0xF0, 0x9F, 0x98}, {0xC3}, {0xED, 0xA0, 0x80}, {0x80}};
  for (const auto& bad : inserts)
    for (size_t at = 0; at < 300; ++at) {
      std::vector<u8> v;
      // Valid two-byte characters with ASCII between, so that character
      // starts do not line up with the blocks.
      while (v.size() < at) {
        if (v.size() % 5 == 4 && v.size() + 2 <= at) {
          v.push_back(0xC3);
          v.push_back(0xA9);
        } else {
          v.push_back('x');
        }
      }
      v.insert(v.end(), bad.begin(), bad.end());
      for (size_t k = 0; k < 100; ++k) v.push_back(k % 7 == 0 ? 0xC3 : (k % 7 == 1 ? 0xA9 : 'y'));
      ASSERT_EQ(ours(v), reference(v)) << "bad " << hex(bad.data(), bad.size()) << " at " << at;
      std::vector<u8> cut(v.begin(), v.begin() + v.size() - 100);
      ASSERT_EQ(ours(cut), reference(cut))
          << "bad at end " << hex(bad.data(), bad.size()) << " at " << at;
    }
}

// Long ASCII runs take a faster path; a defect anywhere in or right after
// such a run must still be found exactly.
TEST(Utf8Validation, DefectsInLongAsciiRuns) {
  const std::vector<u8> defects[] = {{0xE2, 0x82},       {0xF0},      {0x80}, {0xC3, 0xA9, 0xA9},
                                     {0xED, 0xBF, 0xBF}, {0xC3, 0xA9}};
  for (const auto& d : defects)
    for (size_t at = 0; at < 700; at += (at < 300 ? 1 : 7)) {
      std::vector<u8> v(at, 'q');
      v.insert(v.end(), d.begin(), d.end());
      v.resize(v.size() + 400, 'r');
      ASSERT_EQ(ours(v), reference(v)) << hex(d.data(), d.size()) << " at " << at;
      v.resize(at + d.size());
      ASSERT_EQ(ours(v), reference(v)) << hex(d.data(), d.size()) << " at the end, at " << at;
    }
}

TEST(Utf8Validation, FromUtf8GivesTheSameTextBack) {
  const char text[] = "gr\xC3\xBC\xC3\x9F dich \xE2\x82\xAC \xF0\x9F\x98\x80";
  auto r = orva::str::from_utf8(Bytes(text, sizeof text - 1));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value().ptr, text);
  EXPECT_EQ(r.value().len, sizeof text - 1);
  u8 bad[] = {'a', 0xFF};
  auto e = orva::str::from_utf8(Bytes(bad, 2));
  ASSERT_TRUE(e.is_err());
  EXPECT_EQ(e.error().valid_up_to(), 1u);
  u8 m[] = {'o', 'k'};
  auto mr = orva::str::from_utf8_mut(orva::Slice<u8>(m, 2));
  ASSERT_TRUE(mr.is_ok());
  EXPECT_EQ(static_cast<void*>(mr.value().ptr), static_cast<void*>(m));
}

TEST(Utf8Validation, DecodesCodePointsBothWays) {
  const char text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const char32_t want[] = {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'};
  const u8* p = reinterpret_cast<const u8*>(text);
  for (char32_t c : want) EXPECT_EQ(orva::str::validations::next_code_point(p), c);
  EXPECT_EQ(p, reinterpret_cast<const u8*>(text) + sizeof text - 1);
  for (int i = 3; i >= 0; --i)
    EXPECT_EQ(orva::str::validations::next_code_point_reverse(p), want[i]);
  EXPECT_EQ(p, reinterpret_cast<const u8*>(text));
}

}  // namespace

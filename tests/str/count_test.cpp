#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <orva/str/count.hpp>

namespace {

using orva::Bytes;
using orva::Str;
using orva::usize;
namespace count = orva::str::count;

usize plain(const unsigned char* p, usize n) {
  usize c = 0;
  for (usize i = 0; i < n; ++i) c += (p[i] & 0xC0) != 0x80;
  return c;
}

Str as_str(const unsigned char* p, usize n) { return Str(reinterpret_cast<const char*>(p), n); }

void check_all(const unsigned char* p, usize n) {
  usize want = plain(p, n);
  ASSERT_EQ(count::do_count_chars(as_str(p, n)), want) << "len " << n;
  ASSERT_EQ(count::char_count_general_case(Bytes(p, n)), want) << "len " << n;
  ASSERT_EQ(count::count_chars(as_str(p, n)), want) << "len " << n;
}

// Every length 0..300 at every alignment, over bytes of every class:
// ASCII, lead bytes, continuation bytes, and 0xC0..0xFF.
TEST(CountChars, EveryLengthAndAlignmentAgainstAPlainCount) {
  std::mt19937 rng(7);
  std::vector<unsigned char> buf(300 + 16);
  for (auto& b : buf) b = static_cast<unsigned char>(rng());
  for (usize align = 0; align < 16; ++align)
    for (usize len = 0; len <= 300; ++len) check_all(buf.data() + align, len);
}

// Real text mixes, and uniform runs that fill every byte lane: all
// continuation bytes, no continuation bytes.
TEST(CountChars, MixedTextAndUniformRuns) {
  std::string mixed;
  const char* pieces[] = {"a", "é", "€", "😀", " ", "ж", "\x7f"};
  std::mt19937 rng(3);
  while (mixed.size() < 20000) mixed += pieces[rng() % 7];
  std::vector<unsigned char> buf(mixed.begin(), mixed.end());
  buf.resize(buf.size() + 8);
  for (usize len : {usize{1535}, usize{1536}, usize{1537}, usize{1543}, usize{3072 + 33},
                    usize{12289}, usize{19999}})
    for (usize align = 0; align < 8; ++align) check_all(buf.data() + align, len);

  // 8064 bytes (63 rounds of 128) is where the per-lane tallies are summed;
  // a run with no continuation byte puts the most into every lane.
  for (unsigned char fill : {0x80, 0xBF, 0x00, 0x7F, 0xC0, 0xFF}) {
    std::vector<unsigned char> run(20000, fill);
    for (usize len : {usize{31}, usize{32}, usize{33}, usize{1536 * 2}, usize{4999}, usize{8063},
                      usize{8064}, usize{8065}, usize{8064 + 128}, usize{16128 + 31}, usize{19999}})
      for (usize align = 0; align < 8; ++align) check_all(run.data() + align, len - align);
  }
}

// A 33-byte text at an odd address.
TEST(CountChars, ThirtyThreeBytesUnaligned) {
  alignas(8) char buf[48] = {};
  const char* text = "h\xc3\xa9llo w\xc3\xb6rld \xe2\x82\xac\xf0\x9f\x98\x80 abcdefghijk";
  memcpy(buf + 1, text, 33);
  Str s(buf + 1, 33);
  EXPECT_EQ(count::do_count_chars(s), plain(reinterpret_cast<const unsigned char*>(buf + 1), 33));
  EXPECT_EQ(count::do_count_chars(s), 26u);
}

}  // namespace

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <orva/slice/memchr.hpp>

namespace {

using orva::Bytes;
using orva::Option;
using orva::usize;
namespace mc = orva::slice::memchr;

// The oracle is the word-at-a-time search the library used to carry: single
// bytes up to 8-byte alignment, then two words per step tested with the
// zero-byte trick on w ^ (x * 0x01..), then single bytes; memrchr the mirror
// image. The library now calls the C library's vector search, which must give
// the same index.
constexpr uint64_t LO = 0x0101010101010101ull;
constexpr uint64_t HI = 0x8080808080808080ull;
bool contains_zero_byte(uint64_t v) { return ((v - LO) & ~v & HI) != 0; }
uint64_t word(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
size_t align_offset(const unsigned char* p, size_t len) {
  size_t off = (8 - (reinterpret_cast<uintptr_t>(p) & 7)) & 7;
  return off < len ? off : len;
}

long oracle_first(const unsigned char* p, size_t len, unsigned char x) {
  size_t i = align_offset(p, len);
  for (size_t j = 0; j < i; ++j)
    if (p[j] == x) return static_cast<long>(j);
  const uint64_t rep = LO * x;
  while (i + 16 <= len) {
    if (contains_zero_byte(word(p + i) ^ rep) || contains_zero_byte(word(p + i + 8) ^ rep)) break;
    i += 16;
  }
  for (; i < len; ++i)
    if (p[i] == x) return static_cast<long>(i);
  return -1;
}

long oracle_last(const unsigned char* p, size_t len, unsigned char x) {
  const size_t prefix = align_offset(p, len);
  const size_t end = len - (len - prefix) % 16;
  for (size_t i = len; i > end;) {
    --i;
    if (p[i] == x) return static_cast<long>(i);
  }
  size_t off = end;
  const uint64_t rep = LO * x;
  while (off > prefix) {
    if (contains_zero_byte(word(p + off - 16) ^ rep) || contains_zero_byte(word(p + off - 8) ^ rep))
      break;
    off -= 16;
  }
  for (size_t i = off; i > 0;) {
    --i;
    if (p[i] == x) return static_cast<long>(i);
  }
  return -1;
}
long got(Option<usize> o) { return o.is_some() ? static_cast<long>(*o) : -1; }

// Every start alignment, every length up to 80 and every position of one or
// two planted bytes, against the word-at-a-time search.
TEST(Memchr, MatchesTheWordSearchAtEveryAlignmentLengthAndPosition) {
  std::mt19937 rng(1);
  alignas(64) unsigned char buf[256];
  const unsigned char x = 0x5a;
  for (usize align = 0; align < 16; ++align) {
    for (usize len = 0; len <= 80; ++len) {
      unsigned char* p = buf + align;
      for (long hit = -1; hit < static_cast<long>(len); ++hit) {
        for (usize i = 0; i < len; ++i) {
          unsigned char b;
          do b = static_cast<unsigned char>(rng());
          while (b == x);
          p[i] = b;
        }
        if (hit >= 0) p[hit] = x;
        // A second copy near the end tells first from last.
        if (hit >= 0 && len > 2 && static_cast<usize>(hit) + 2 < len) p[len - 1 - (hit % 2)] = x;
        Bytes text(p, len);
        ASSERT_EQ(got(mc::memchr_aligned(x, text)), oracle_first(p, len, x))
            << align << " " << len << " " << hit;
        ASSERT_EQ(got(mc::memchr(x, text)), oracle_first(p, len, x))
            << align << " " << len << " " << hit;
        ASSERT_EQ(got(mc::memrchr(x, text)), oracle_last(p, len, x))
            << align << " " << len << " " << hit;
      }
    }
  }
}

// Long buffers, hits in every 16-, 32- and 64-byte lane position the vector
// rounds use; bytes that differ from the target only in the high bit or by
// one are the classic false-positive traps of a zero-byte test.
TEST(Memchr, LongBuffersAndNearMissBytes) {
  const unsigned char targets[] = {0x00, 0x01, 0x7f, 0x80, 0xff, 'a'};
  for (unsigned char x : targets) {
    for (usize len : {usize{1000}, usize{4099}, usize{65536 + 7}}) {
      std::vector<unsigned char> v(len + 16);
      for (usize align = 0; align < 8; align += 3) {
        unsigned char* p = v.data() + align;
        for (usize i = 0; i < len; ++i)
          p[i] = static_cast<unsigned char>((i % 2) ? x ^ 0x80 : x + 1);
        for (usize hit :
             {usize{0}, usize{7}, usize{8}, usize{15}, usize{16}, usize{31}, usize{32}, usize{63},
              usize{64}, usize{127}, usize{129}, len / 2 + 3, len - 9, len - 1}) {
          Bytes text(p, len);
          ASSERT_EQ(got(mc::memchr_aligned(x, text)), oracle_first(p, len, x));
          ASSERT_EQ(got(mc::memrchr(x, text)), oracle_last(p, len, x));
          unsigned char saved = p[hit];
          p[hit] = x;
          ASSERT_EQ(got(mc::memchr_aligned(x, text)), static_cast<long>(hit))
              << int(x) << " " << len << " " << hit;
          ASSERT_EQ(got(mc::memrchr(x, text)), static_cast<long>(hit))
              << int(x) << " " << len << " " << hit;
          p[hit] = saved;
        }
      }
    }
  }
}

TEST(Memchr, EmptyText) {
  EXPECT_TRUE(mc::memchr_aligned('a', Bytes()).is_none());
  EXPECT_TRUE(mc::memrchr('a', Bytes()).is_none());
  EXPECT_TRUE(mc::memchr('a', Bytes()).is_none());
}

}  // namespace

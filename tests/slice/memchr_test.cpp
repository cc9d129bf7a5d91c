#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <orva/slice/memchr.hpp>

namespace {

using orva::Bytes;
using orva::Option;
using orva::usize;
namespace mc = orva::slice::memchr;

long oracle_first(const unsigned char* p, size_t n, unsigned char x) {
  const void* r = ::memchr(p, x, n);
  return r ? static_cast<const unsigned char*>(r) - p : -1;
}
long oracle_last(const unsigned char* p, size_t n, unsigned char x) {
  const void* r = ::memrchr(p, x, n);
  return r ? static_cast<const unsigned char*>(r) - p : -1;
}
long got(Option<usize> o) { return o.is_some() ? static_cast<long>(*o) : -1; }

// Every start alignment, every length up to 80 and every position of one or
// two planted bytes, against glibc.
TEST(Memchr, MatchesGlibcAtEveryAlignmentLengthAndPosition) {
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

// Long buffers: the word loop runs many rounds and must stop in the right
// pair; bytes that differ from the target only in the high bit or by one are
// the classic false-positive traps of the zero-byte test.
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
             {usize{0}, usize{7}, usize{8}, usize{15}, usize{16}, len / 2 + 3, len - 9, len - 1}) {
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

// Decoding of the three formats: classes, the sign bit, and the scaled
// mantissa with its interval checked against the neighbouring values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include <orva/num/imp/flt2dec/decoder.hpp>

namespace {

namespace dec = orva::num::imp::flt2dec::decoder;
using K = dec::FullDecodedKind;
using orva::u16;
using orva::u32;
using orva::u64;

TEST(Decoder, Classes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(dec::decode(inf).full.kind, K::Infinite);
  EXPECT_EQ(dec::decode(-inf).full.kind, K::Infinite);
  EXPECT_TRUE(dec::decode(-inf).negative);
  EXPECT_EQ(dec::decode(nan).full.kind, K::Nan);
  // The sign is reported for NaN as well, so it comes from the sign bit and not from a comparison
  // with zero.
  EXPECT_TRUE(dec::decode(-nan).negative);
  EXPECT_EQ(dec::decode(0.0).full.kind, K::Zero);
  EXPECT_FALSE(dec::decode(0.0).negative);
  EXPECT_TRUE(dec::decode(-0.0).negative);
  EXPECT_EQ(dec::decode(1.0).full.kind, K::Finite);
  EXPECT_EQ(dec::decode(std::numeric_limits<float>::infinity()).full.kind, K::Infinite);
  EXPECT_EQ(dec::decode(std::numeric_limits<float>::quiet_NaN()).full.kind, K::Nan);
  EXPECT_EQ(dec::decode(-0.0f).full.kind, K::Zero);
  EXPECT_TRUE(dec::decode(-0.0f).negative);
  // An exponent field of all ones means infinity with a zero fraction and NaN with any other, so
  // the two patterns differ in the last bit only.
  EXPECT_EQ(dec::decode(std::bit_cast<_Float16>(u16{0x7C00})).full.kind, K::Infinite);
  EXPECT_EQ(dec::decode(std::bit_cast<_Float16>(u16{0x7C01})).full.kind, K::Nan);
  EXPECT_EQ(dec::decode(std::bit_cast<_Float16>(u16{0x8000})).full.kind, K::Zero);
  EXPECT_TRUE(dec::decode(std::bit_cast<_Float16>(u16{0x8000})).negative);
}

TEST(Decoder, ExactFields) {
  // 1.0: the first value of its binade, so the interval below is half as wide.
  const dec::Decoded one = dec::decode(1.0).full.finite;
  // The mantissa 2^52 is scaled by 4 so that a quarter ulp is a whole number: minus is 2^-54, plus
  // is 2^-53.
  EXPECT_EQ(one.mant, u64{1} << 54);
  EXPECT_EQ(one.exp, -54);
  EXPECT_EQ(one.minus, 1u);
  EXPECT_EQ(one.plus, 2u);
  EXPECT_TRUE(one.inclusive);
  // 1.5 = 3 * 2^51 * 2^-52
  const dec::Decoded x = dec::decode(1.5).full.finite;
  // Away from a binade start both sides are half an ulp, and scaling by 2 is enough.
  EXPECT_EQ(x.mant, (u64{3} << 51) * 2);
  EXPECT_EQ(x.exp, -53);
  EXPECT_EQ(x.minus, 1u);
  EXPECT_EQ(x.plus, 1u);
  EXPECT_TRUE(x.inclusive);
  // The smallest subnormals.
  const dec::Decoded s = dec::decode(5e-324).full.finite;
  // The value is 2^-1074, written as 2 * 2^-1075. The stored pattern is odd, so the ends of the
  // interval are not included.
  EXPECT_EQ(s.mant, 2u);
  EXPECT_EQ(s.exp, -1075);
  EXPECT_FALSE(s.inclusive);
  const dec::Decoded sf = dec::decode(std::bit_cast<float>(u32{2})).full.finite;
  EXPECT_EQ(sf.mant, 4u);
  EXPECT_EQ(sf.exp, -150);
  EXPECT_TRUE(sf.inclusive);
  const dec::Decoded sh = dec::decode(std::bit_cast<_Float16>(u16{1})).full.finite;
  EXPECT_EQ(sh.mant, 2u);
  EXPECT_EQ(sh.exp, -25);
  // 65504, the largest half: (1024 + 1023) * 2^5.
  const dec::Decoded mh = dec::decode(std::bit_cast<_Float16>(u16{0x7BFF})).full.finite;
  EXPECT_EQ(mh.mant, 2047u * 2);
  EXPECT_EQ(mh.exp, 4);
  EXPECT_FALSE(mh.inclusive);
}

// mant * 2^exp is the value; the bounds are the midpoints to the neighbours
// (a quarter ulp below at a binade's first value).
template <typename T, typename Bits, int FracBits>
void check_interval(Bits b) {
  // b must be a positive finite pattern, and b + 1 must be finite too for the upper midpoint to
  // exist. The exact comparisons need a long double with more precision than double, since
  // midpoints between doubles take a 54th bit.
  const T v = std::bit_cast<T>(b);
  const dec::Decoded d = dec::decode(v).full.finite;
  const long double ex = std::ldexp(static_cast<long double>(d.mant), d.exp);
  ASSERT_EQ(ex, static_cast<long double>(v)) << +b;
  const long double next = static_cast<long double>(std::bit_cast<T>(static_cast<Bits>(b + 1)));
  const long double hi = std::ldexp(static_cast<long double>(d.mant + d.plus), d.exp);
  ASSERT_EQ(hi, (static_cast<long double>(v) + next) / 2) << +b;
  const long double lo = std::ldexp(static_cast<long double>(d.mant - d.minus), d.exp);
  // Pattern 1 has zero below it and gets no check of its lower bound.
  if (b > 1) {
    const long double prev = static_cast<long double>(std::bit_cast<T>(static_cast<Bits>(b - 1)));
    // Every normal binade start, the smallest normal included.
    const bool binade_start = (b & ((Bits{1} << FracBits) - 1)) == 0 && (b >> FracBits) != 0;
    if (binade_start) {
      // next - v is one ulp of the binade that starts at v, and the expected lower bound is a
      // quarter of it away.
      ASSERT_EQ(lo, static_cast<long double>(v) - (next - static_cast<long double>(v)) / 4) << +b;
    } else {
      ASSERT_EQ(lo, (static_cast<long double>(v) + prev) / 2) << +b;
    }
  }
  // Under ties-to-even a midpoint reads back as the neighbour with the even pattern, so only an
  // even b may include its bounds.
  ASSERT_EQ(d.inclusive, (b & 1) == 0) << +b;
}

TEST(Decoder, IntervalsAreTheMidpoints) {
  // Covers each positive finite half except the largest, 0x7BFF, whose upper neighbour is
  // infinity.
  for (u32 b = 1; b < 0x7BFF; ++b) check_interval<_Float16, u16, 10>(static_cast<u16>(b));
  u64 s = 88172645463325252ull;
  for (int i = 0; i < 20000; ++i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    // The remainder plus one lies in 1 to 0x7F7FFFFF, which leaves out zero, infinity and NaN; the
    // double below is drawn the same way.
    const u32 fb = static_cast<u32>(s) % 0x7F7FFFFFu + 1;
    check_interval<float, u32, 23>(fb);
    const u64 db = s % 0x7FEFFFFFFFFFFFFFull + 1;
    check_interval<double, u64, 52>(db);
  }
  // The smallest normals of double and float are checked by name, as random patterns would hardly
  // ever hit them.
  check_interval<double, u64, 52>(0x0010000000000000ull);
  check_interval<float, u32, 23>(0x00800000u);
}

}  // namespace

// The big-integer generator against the references: shortest digits against
// std::to_chars, exact digits (counted and down to a limit) against glibc's
// snprintf, for random values and every boundary; mul_pow10 against repeated
// multiplication by ten.
#include <gtest/gtest.h>

#include <orva/num/imp/bignum.hpp>
#include <orva/num/imp/flt2dec/strategy/dragon.hpp>

#include "num/imp/flt2dec/strategy/strategy.hpp"
#include "support/child.hpp"

namespace {

using namespace orva_test::flt;
using orva::usize;
using orva::num::imp::bignum::Big32x40;
namespace dragon = orva::num::imp::flt2dec::strategy::dragon;

TEST(Dragon, ShortestMatchesToChars) {
  for (double v : double_samples(20000))
    ASSERT_EQ(run_shortest(dragon::format_shortest, v), shortest(v)) << v;
  for (float v : float_samples(20000))
    ASSERT_EQ(run_shortest(dragon::format_shortest, v), shortest(v)) << v;
}

TEST(Dragon, ShortestOfEveryHalf) {
  for (u32 b = 1; b < 0x7C00; ++b) {
    const auto v = std::bit_cast<_Float16>(static_cast<u16>(b));
    ASSERT_EQ(run_shortest(dragon::format_shortest, v), half_shortest(static_cast<u16>(b))) << b;
  }
}

TEST(Dragon, ExactMatchesSnprintf) {
  u64 s = 12345;
  for (double v : double_samples(5000)) {
    const int n = 1 + static_cast<int>(next_random(s) % 40);
    ASSERT_EQ(run_exact(dragon::format_exact, v, n), exact(v, n)) << v << " n=" << n;
  }
  // Long counts reach past the value's last significant digit.
  for (double v : {5e-324, 0.1, 1.7976931348623157e308, 2.2250738585072014e-308, 1.0}) {
    for (int n : {17, 100, 500, 767, 800})
      ASSERT_EQ(run_exact(dragon::format_exact, v, n), exact(v, n)) << v << n;
  }
}

TEST(Dragon, FixedMatchesSnprintf) {
  u64 s = 777;
  for (double v : double_samples(3000)) {
    const int p = static_cast<int>(next_random(s) % 30);
    ASSERT_EQ(run_fixed(dragon::format_exact, v, p), fixed(v, p)) << v << " p=" << p;
  }
}

TEST(Dragon, ExactRoundsHalfToEven) {
  // Exactly representable ties at the requested position.
  const struct {
    double v;
    int p;
  } ties[] = {{0.5, 0},        {1.5, 0},
              {2.5, 0},        {0.125, 2},
              {0.375, 2},      {0.625, 2},
              {1e15 + 0.5, 0}, {9.5, 0},
              {99.5, 0},       {0.0625, 3},
              {2.675, 2},      {1.0 / 1024, 9},
              {3.0 / 1024, 9}, {4503599627370497.5, 0}};
  for (const auto& t : ties)
    EXPECT_EQ(run_fixed(dragon::format_exact, t.v, t.p), fixed(t.v, t.p)) << t.v;
  // Random dyadic values with few bits are exact decimals ending in 5.
  u64 s = 99;
  for (int i = 0; i < 3000; ++i) {
    const int j = 1 + static_cast<int>(next_random(s) % 20);
    const double v = std::ldexp(static_cast<double>(next_random(s) % (1u << 20) | 1), -j);
    const int p = j - 1;
    ASSERT_EQ(run_fixed(dragon::format_exact, v, p), fixed(v, p)) << v << " p=" << p;
  }
}

TEST(Dragon, LimitBelowTheValue) {
  // Nothing wanted: empty digits, unless the value rounds up to one unit.
  EXPECT_EQ(run_limited(dragon::format_exact, 0.4, 10, 0), (Digits{"", 0}));
  EXPECT_EQ(run_limited(dragon::format_exact, 0.5, 10, 0), (Digits{"", 0}));
  EXPECT_EQ(run_limited(dragon::format_exact, 0.6, 10, 0), (Digits{"1", 1}));
  EXPECT_EQ(run_limited(dragon::format_exact, 0.0006, 10, -2), (Digits{"", -3}));
  EXPECT_EQ(run_limited(dragon::format_exact, 9.5, 10, 0), (Digits{"10", 2}));
  EXPECT_EQ(run_limited(dragon::format_exact, 9.96, 2, -1), (Digits{"10", 2}));
  EXPECT_EQ(run_limited(dragon::format_exact, 9.96, 10, -1), (Digits{"100", 2}));
}

TEST(Dragon, MulPow10) {
  for (usize n = 0; n < 380; n += 3) {
    Big32x40 a = Big32x40::from_small(3);
    dragon::mul_pow10(a, n);
    Big32x40 b = Big32x40::from_small(3);
    for (usize i = 0; i < n; ++i) b.mul_small(10);
    ASSERT_TRUE(a == b) << n;
  }
}

}  // namespace

namespace {

TEST(Dragon, ShortestNeverRunsPastTheBuffer) {
  // A hand-made interval narrower than any float's needs 19 digits.
  const orva_test::ChildResult r = orva_test::run_in_child([] {
    const orva::num::imp::flt2dec::decoder::Decoded d{u64{1} << 62, 1, 1, 0, false};
    orva::u8 buf[17];
    (void)dragon::format_shortest(d, orva::MutBytes(buf));
  });
  EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
  EXPECT_NE(r.err.find("index out of bounds: the len is 17"), std::string::npos)
      << orva_test::describe(r);
  // With room for them, the digits are exact: 2^62 = 4611686018427387904.
  const orva::num::imp::flt2dec::decoder::Decoded d{u64{1} << 62, 1, 1, 0, false};
  orva::u8 buf[24];
  EXPECT_EQ(to_digits(dragon::format_shortest(d, orva::MutBytes(buf))),
            (Digits{"4611686018427387904", 19}));
}

}  // namespace

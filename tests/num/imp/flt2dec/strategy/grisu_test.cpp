// The 64-bit generator: the cached-power table against exact powers of ten
// (through the bignum), the window every reachable exponent lands in, and the
// digits with and without the fallback against the references. Whatever Grisu
// returns without falling back must be the exact answer; it must also give up
// on some inputs, or the fallback would never run.
#include <gtest/gtest.h>

#include <orva/num/imp/bignum.hpp>
#include <orva/num/imp/flt2dec/strategy/dragon.hpp>
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>

#include "num/imp/flt2dec/strategy/strategy.hpp"

namespace {

using namespace orva_test::flt;
using orva::usize;
using orva::num::imp::bignum::Big32x40;
namespace grisu = orva::num::imp::flt2dec::strategy::grisu;
namespace dragon = orva::num::imp::flt2dec::strategy::dragon;

TEST(Grisu, CachedPowersAreRoundedPowersOfTen) {
  for (usize i = 0; i < grisu::CACHED_POW10_LEN; ++i) {
    const grisu::CachedPow10& c = grisu::CACHED_POW10[i];
    ASSERT_EQ(c.k, -308 + 8 * static_cast<int>(i));
    ASSERT_NE(c.f >> 63, 0u);
    // (2f - 1) 2^e <= 2 * 10^k <= (2f + 1) 2^e, both sides multiplied by
    // 2^max(-e, 0) * 10^max(-k, 0) to stay in integers.
    Big32x40 lo = Big32x40::from_u64(c.f);
    Big32x40 hi = Big32x40::from_u64(c.f);
    lo.mul_pow2(1);
    lo.sub(Big32x40::from_small(1));
    hi.mul_pow2(1);
    hi.add_small(1);
    Big32x40 t = Big32x40::from_small(2);
    for (Big32x40* x : {&lo, &hi}) {
      if (c.e > 0) x->mul_pow2(static_cast<usize>(c.e));
      if (c.k < 0) dragon::mul_pow10(*x, static_cast<usize>(-c.k));
    }
    if (c.k > 0) dragon::mul_pow10(t, static_cast<usize>(c.k));
    if (c.e < 0) t.mul_pow2(static_cast<usize>(-c.e));
    ASSERT_TRUE(lo <= t && t <= hi) << i;
  }
  EXPECT_EQ(grisu::CACHED_POW10[0].e, -1087);
  EXPECT_EQ(grisu::CACHED_POW10[80].e, 1039);
}

TEST(Grisu, CachedPowerWindowForEveryExponent) {
  // Normalized 64-bit mantissas of half, single and double values reach
  // exponents from about -1140 to 960.
  for (int e = -1150; e <= 970; ++e) {
    const auto r = grisu::cached_power(static_cast<orva::i16>(grisu::ALPHA - e - 64),
                                       static_cast<orva::i16>(grisu::GAMMA - e - 64));
    const int scaled = e + r.pow.e + 64;
    ASSERT_GE(scaled, grisu::ALPHA) << e;
    ASSERT_LE(scaled, grisu::GAMMA) << e;
  }
}

TEST(Grisu, MaxPow10NoMoreThan) {
  u32 p = 1;
  for (int kappa = 0; kappa <= 9; ++kappa, p *= 10) {
    for (u32 x : {p, p + 1, p * 2 - 1, kappa < 9 ? p * 10 - 1 : 0xFFFFFFFFu}) {
      const auto r = grisu::max_pow10_no_more_than(x);
      ASSERT_EQ(r.kappa, kappa) << x;
      ASSERT_EQ(r.ten_kappa, p) << x;
    }
  }
}

TEST(Grisu, ShortestOptIsExactOrGivesUp) {
  size_t gave_up = 0;
  for (double v : double_samples(200000)) {
    orva::u8 buf[17];
    const auto r = grisu::format_shortest_opt(finite_of(v), orva::MutBytes(buf));
    if (r.is_none()) {
      ++gave_up;
      continue;
    }
    ASSERT_EQ(to_digits(*r), shortest(v)) << v;
  }
  EXPECT_GT(gave_up, 0u);
  for (float v : float_samples(100000)) {
    orva::u8 buf[17];
    const auto r = grisu::format_shortest_opt(finite_of(v), orva::MutBytes(buf));
    if (r.is_some()) {
      ASSERT_EQ(to_digits(*r), shortest(v)) << v;
    }
  }
}

TEST(Grisu, ShortestWithFallbackMatchesToChars) {
  for (double v : double_samples(100000))
    ASSERT_EQ(run_shortest(grisu::format_shortest, v), shortest(v)) << v;
  for (float v : float_samples(100000))
    ASSERT_EQ(run_shortest(grisu::format_shortest, v), shortest(v)) << v;
  for (u32 b = 1; b < 0x7C00; ++b) {
    const auto v = std::bit_cast<_Float16>(static_cast<u16>(b));
    ASSERT_EQ(run_shortest(grisu::format_shortest, v), half_shortest(static_cast<u16>(b))) << b;
  }
}

TEST(Grisu, ExactOptIsExactOrGivesUp) {
  u64 s = 4242;
  size_t gave_up = 0;
  for (double v : double_samples(60000)) {
    const size_t n = 1 + next_random(s) % 25;
    std::vector<orva::u8> buf(n);
    const auto r = grisu::format_exact_opt(finite_of(v), orva::MutBytes(buf.data(), n), INT16_MIN);
    if (r.is_none()) {
      ++gave_up;
      continue;
    }
    ASSERT_EQ(to_digits(*r), exact(v, static_cast<int>(n))) << v << " n=" << n;
  }
  EXPECT_GT(gave_up, 0u);
}

TEST(Grisu, ExactWithFallbackMatchesSnprintf) {
  u64 s = 31337;
  for (double v : double_samples(60000)) {
    const int n = 1 + static_cast<int>(next_random(s) % 30);
    ASSERT_EQ(run_exact(grisu::format_exact, v, n), exact(v, n)) << v << " n=" << n;
  }
  for (float v : float_samples(30000)) {
    const int n = 1 + static_cast<int>(next_random(s) % 15);
    ASSERT_EQ(run_exact(grisu::format_exact, v, n), exact(v, n)) << v << " n=" << n;
  }
  for (u32 b = 1; b < 0x7C00; b += 3) {
    const auto v = std::bit_cast<_Float16>(static_cast<u16>(b));
    for (int n : {1, 2, 3, 5, 8, 30})
      ASSERT_EQ(run_exact(grisu::format_exact, v, n), exact(half_to_double(static_cast<u16>(b)), n))
          << b;
  }
}

TEST(Grisu, FixedWithFallbackMatchesSnprintf) {
  u64 s = 2718;
  for (double v : double_samples(60000)) {
    const int p = static_cast<int>(next_random(s) % 25);
    ASSERT_EQ(run_fixed(grisu::format_exact, v, p), fixed(v, p)) << v << " p=" << p;
  }
  // Integral values, where the scaled value can be exactly integral.
  for (int i = 0; i < 5000; ++i) {
    const double v = static_cast<double>(next_random(s) % 100000000);
    const int p = static_cast<int>(next_random(s) % 12);
    ASSERT_EQ(run_fixed(grisu::format_exact, v, p), fixed(v, p)) << v << " p=" << p;
  }
  u64 t = 5;
  for (int i = 0; i < 5000; ++i) {
    const int j = 1 + static_cast<int>(next_random(t) % 20);
    const double v = std::ldexp(static_cast<double>(next_random(t) % (1u << 20) | 1), -j);
    ASSERT_EQ(run_fixed(grisu::format_exact, v, j - 1), fixed(v, j - 1)) << v;
  }
}

TEST(Grisu, PowersOfTenAtEveryPrecision) {
  // Just below and at powers of ten the scaled value may be exactly 10^kappa.
  for (int e = -300; e <= 300; ++e) {
    const double x = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    const double below = std::bit_cast<double>(std::bit_cast<u64>(x) - 1);
    for (double v : {x, below}) {
      for (int n = 1; n <= 22; ++n)
        ASSERT_EQ(run_exact(grisu::format_exact, v, n), exact(v, n)) << v << " n=" << n;
    }
  }
}

}  // namespace

// The one-scaling shortest generator against the Grisu-then-Dragon generator
// it replaces, which stays the oracle: digits and exponent must be the same
// for every value tried, and the fast path may decline only below its power
// table. Besides random values, the families where its decisions are exact
// rather than approximate: whole binades' ends, values whose interval ends
// are integers once scaled (the divisibility region), exact ties between two
// shortest candidates, and every half-precision value.
//
// ORVA_FLT2DEC_ORACLE_SAMPLES raises the random sample size (the suite keeps a
// small one); ORVA_FLT2DEC_ORACLE_ALL_FLOATS=1 runs every positive finite
// single-precision value. Both print their counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <orva/num/imp/bignum.hpp>
#include <orva/num/imp/flt2dec/strategy/dragon.hpp>
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>
#include <orva/num/imp/flt2dec/strategy/schubfach.hpp>

#include "freestanding/num/imp/flt2dec/strategy/schubfach_impl.hpp"
#include "num/imp/flt2dec/strategy/strategy.hpp"

namespace {

using namespace orva_test::flt;
namespace grisu = orva::num::imp::flt2dec::strategy::grisu;
namespace schubfach = orva::num::imp::flt2dec::strategy::schubfach;
namespace dragon = orva::num::imp::flt2dec::strategy::dragon;
using orva::num::imp::bignum::Big32x40;

size_t env_count(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? static_cast<size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

struct Tally {
  size_t checked = 0;
  size_t declined = 0;
};

// Both generators on one value; false (with a message) when they differ.
template <typename T>
::testing::AssertionResult agrees(T v, Tally& tally) {
  const auto d = finite_of(v);
  orva::u8 a[17], b[17];
  const auto fast = schubfach::format_shortest_opt(d, orva::MutBytes(a));
  const Digits want = to_digits(grisu::format_shortest(d, orva::MutBytes(b)));
  ++tally.checked;
  if (fast.is_none()) {
    ++tally.declined;
    // Only values beyond the power table (below about 5e-293) may decline.
    if (static_cast<double>(v) >= 1e-292)
      return ::testing::AssertionFailure() << "declined " << static_cast<double>(v);
    if (run_shortest(schubfach::format_shortest, v) != want)
      return ::testing::AssertionFailure() << "fallback differs " << static_cast<double>(v);
    return ::testing::AssertionSuccess();
  }
  const Digits got = to_digits(*fast);
  if (got != want)
    return ::testing::AssertionFailure()
           << static_cast<double>(v) << ": " << show(got) << " instead of " << show(want);
  return ::testing::AssertionSuccess();
}

double make_double(u64 c_bits, int stored_exp) {
  return std::bit_cast<double>((static_cast<u64>(stored_exp) << 52) | c_bits);
}

// m * 2^a * 10^b as a big integer, for a, b >= 0.
Big32x40 power(u32 m, int a, int b) {
  Big32x40 x = Big32x40::from_small(m);
  x.mul_pow2(static_cast<orva::usize>(a));
  dragon::mul_pow10(x, static_cast<orva::usize>(b));
  return x;
}
// Whether m1 * 2^e1 * 10^f1 <= m2 * 2^e2 * 10^f2 (any signs of the exponents).
bool at_most(u32 m1, int e1, int f1, u32 m2, int e2, int f2) {
  const int e = std::min(e1, e2), f = std::min(f1, f2);
  return power(m1, e1 - e, f1 - f) <= power(m2, e2 - e, f2 - f);
}

// The fixed-point logarithms pick the scale: 10^k <= 2^q < 10^(k+1),
// 10^k <= 3/4 * 2^q < 10^(k+1) and 2^b <= 10^e < 2^(b+1), checked with exact
// powers over every exponent the three formats reach.
TEST(Schubfach, FixedPointLogarithmsAreExact) {
  namespace detail = schubfach::detail;
  for (int q = -1100; q <= 1000; ++q) {
    const int k = detail::floor_log10_pow2(q);
    ASSERT_TRUE(at_most(1, 0, k, 1, q, 0) && !at_most(1, 0, k + 1, 1, q, 0)) << q;
    const int k3 = detail::floor_log10_three_quarters_pow2(q);
    ASSERT_TRUE(at_most(4, 0, k3, 3, q, 0) && !at_most(4, 0, k3 + 1, 3, q, 0)) << q;
  }
  for (int e = -342; e <= 342; ++e) {
    const int b = detail::floor_log2_pow10(e);
    ASSERT_TRUE(at_most(1, b, 0, 1, 0, e) && !at_most(1, b + 1, 0, 1, 0, e)) << e;
  }
}

TEST(Schubfach, RandomDoublesFloatsAndBoundariesMatchTheOracle) {
  Tally d, f;
  const size_t n = env_count("ORVA_FLT2DEC_ORACLE_SAMPLES", 300000);
  // The boundary samples, then random bit patterns drawn as they are used.
  for (double v : double_samples(0)) ASSERT_TRUE(agrees(v, d));
  for (float v : float_samples(0)) ASSERT_TRUE(agrees(v, f));
  u64 s = 0x2545F4914F6CDD1Dull;
  for (size_t i = 0; i < n;) {
    const u64 b = next_random(s);
    const u64 bd = b & 0x7FFFFFFFFFFFFFFFull;
    if ((bd >> 52) != 0x7FF && bd != 0) {
      ASSERT_TRUE(agrees(std::bit_cast<double>(bd), d));
      ++i;
    }
    const u32 bf = static_cast<u32>(b >> 32) & 0x7FFFFFFFu;
    if ((bf >> 23) != 0xFF && bf != 0) {
      ASSERT_TRUE(agrees(std::bit_cast<float>(bf), f));
    }
  }
  std::printf("shortest oracle: %zu doubles (%zu declined), %zu floats (%zu declined)\n", d.checked,
              d.declined, f.checked, f.declined);
  // The subnormals and the smallest normals (52 of 2047 binades, so about
  // 2.5% of random bit patterns) are the only declined doubles.
  EXPECT_GT(d.declined, 0u);
  EXPECT_LT(d.declined, d.checked / 30);
  EXPECT_EQ(f.declined, 0u);
}

// Every binade of doubles: its first and last mantissas (the asymmetric
// start, the carries into the next power of two) and a spread between.
TEST(Schubfach, EveryBinadesEndsMatchTheOracle) {
  Tally t;
  u64 s = 99;
  for (int e = 0; e < 0x7FF; ++e) {
    for (u64 m = 0; m < 24; ++m) {
      if (e != 0 || m != 0) {
        ASSERT_TRUE(agrees(make_double(m, e), t)) << e << " " << m;
      }
      ASSERT_TRUE(agrees(make_double(0xFFFFFFFFFFFFFull - m, e), t)) << e << " " << m;
    }
    for (int i = 0; i < 24; ++i)
      ASSERT_TRUE(agrees(make_double(next_random(s) & 0xFFFFFFFFFFFFFull, e), t)) << e;
  }
}

// Where 10^-k is the reciprocal of 5^k with k <= 24 (values from about 1e17
// to 1e40) a scaled interval point is an integer exactly when 5^k divides it.
// Mantissas c are chosen so that 4c - 2, 4c - 1 (at a binade start), 4c or
// 4c + 2 is such a multiple, with either parity (ends included or not).
TEST(Schubfach, IntervalEndsOnScaledIntegersMatchTheOracle) {
  using u128 = unsigned __int128;
  auto powmod = [](u64 a, u64 e, u64 m) {
    u64 r = 1 % m;
    for (; e != 0; e >>= 1, a = static_cast<u64>(static_cast<u128>(a) * a % m))
      if (e & 1) r = static_cast<u64>(static_cast<u128>(r) * a % m);
    return r;
  };
  Tally t;
  u64 s = 7;
  for (int q = 4; q <= 90; ++q) {
    const int k = static_cast<int>(std::floor(q * 0.30102999566398120));
    if (k < 1 || k > 24) continue;
    u64 p = 1;
    for (int i = 0; i < k; ++i) p *= 5;
    const u64 inv4 = powmod(4, p / 5 * 4 - 1, p);  // Euler: 4^(phi(p) - 1)
    for (int offset : {-2, 0, 2}) {
      // 4c + offset == 0 (mod p)
      const u64 minus_offset = offset == 0 ? 0 : offset < 0 ? 2 : p - 2;
      const u64 base = static_cast<u64>(static_cast<u128>(minus_offset) * inv4 % p);
      // The mantissas in [2^52, 2^53) of that residue (none or a few for the
      // largest p).
      const u64 first = base + (((u64{1} << 52) - base + p - 1) / p) * p;
      if (first >= (u64{1} << 53)) continue;
      const u64 count = ((u64{1} << 53) - 1 - first) / p + 1;
      for (int i = 0; i < 40; ++i) {
        const u64 c = first + p * (next_random(s) % count);
        ASSERT_EQ((static_cast<u128>(4 * c) + p - minus_offset) % p, 0u) << q << " " << offset;
        const double v = make_double(c & 0xFFFFFFFFFFFFFull, q + 1075);
        ASSERT_TRUE(agrees(v, t)) << q << " " << offset << " " << c;
      }
    }
  }
  EXPECT_GT(t.checked, 1000u);
}

// A double in [2^50, 2^51) with an odd mantissa is x.25 or x.75: the two
// shortest candidates one decimal place down are equally near, and the upper
// one is taken.
TEST(Schubfach, ExactTiesRoundUpLikeTheOracle) {
  Tally t;
  u64 s = 3;
  for (int i = 0; i < 2000; ++i) {
    const u64 c = (u64{1} << 52) | (next_random(s) & 0xFFFFFFFFFFFFFull) | 1;
    const double v = std::ldexp(static_cast<double>(c), -2);
    ASSERT_TRUE(agrees(v, t));
  }
  orva::u8 buf[17];
  const auto r = schubfach::format_shortest(finite_of(std::ldexp(4503599627370497.0, -2)),
                                            orva::MutBytes(buf));
  // 1125899906842624.25: .2 and .3 are both in the interval, equally near.
  EXPECT_EQ(to_digits(r), (Digits{"11258999068426243", 16}));
}

TEST(Schubfach, EveryHalfMatchesTheOracle) {
  Tally t;
  for (u32 b = 1; b < 0x7C00; ++b)
    ASSERT_TRUE(agrees(std::bit_cast<_Float16>(static_cast<u16>(b)), t)) << b;
  EXPECT_EQ(t.declined, 0u);
}

// Every positive finite float, on request (minutes of work).
TEST(Schubfach, EveryFloatMatchesTheOracleOnRequest) {
  if (env_count("ORVA_FLT2DEC_ORACLE_ALL_FLOATS", 0) == 0) GTEST_SKIP() << "not requested";
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<u64> checked{0}, declined{0}, differ{0};
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < n; ++w)
    pool.emplace_back([&, w] {
      Tally t;
      u64 bad = 0;
      for (u64 b = 1 + w; b < 0x7F800000u; b += n)
        if (!agrees(std::bit_cast<float>(static_cast<u32>(b)), t)) ++bad;
      checked += t.checked;
      declined += t.declined;
      differ += bad;
    });
  for (auto& th : pool) th.join();
  std::printf("shortest oracle: every float, %llu checked, %llu declined, %llu differ\n",
              static_cast<unsigned long long>(checked.load()),
              static_cast<unsigned long long>(declined.load()),
              static_cast<unsigned long long>(differ.load()));
  EXPECT_EQ(differ.load(), 0u);
}

}  // namespace

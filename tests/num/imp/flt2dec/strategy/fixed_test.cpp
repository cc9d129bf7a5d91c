// The one-product exact generator against Grisu with its Dragon fallback, the
// oracle: for every value and number of places it answers, the same digits
// and exponent; where it declines, only for the reasons it states. Besides
// random values: exact ties at the rounding place (halves of a unit, both
// parities), carries through nines into a new digit, integers, and every
// half-precision value.
//
// ORVA_FLT2DEC_ORACLE_SAMPLES raises the random sample size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <orva/num/imp/flt2dec/strategy/fixed.hpp>
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>

#include "num/imp/flt2dec/strategy/strategy.hpp"

namespace {

using namespace orva_test::flt;
namespace grisu = orva::num::imp::flt2dec::strategy::grisu;
namespace fixed = orva::num::imp::flt2dec::strategy::fixed;

struct Tally {
  size_t checked = 0;
  size_t declined = 0;
};

// Both generators with the buffer the fixed layout gives them.
template <typename T>
::testing::AssertionResult agrees(T v, int places, Tally& tally) {
  const auto d = finite_of(v);
  const size_t maxlen = flt2dec::estimate_max_buf_len(d.exp);
  std::vector<orva::u8> a(maxlen), b(maxlen);
  const auto limit = static_cast<orva::i16>(-places);
  const auto fast = fixed::format_exact_opt(d, orva::MutBytes(a.data(), maxlen), limit);
  const Digits want = to_digits(grisu::format_exact(d, orva::MutBytes(b.data(), maxlen), limit));
  ++tally.checked;
  if (fast.is_none()) {
    ++tally.declined;
    // Declines: rounds to zero (no digit), or 20 digits and more.
    const bool zero = want.digits.empty() || want.k <= limit;
    if (!zero && want.k + places < 20)
      return ::testing::AssertionFailure()
             << "declined " << static_cast<double>(v) << " " << places;
    if (run_limited(fixed::format_exact, v, maxlen, limit) != want)
      return ::testing::AssertionFailure() << "fallback differs " << static_cast<double>(v);
    return ::testing::AssertionSuccess();
  }
  const Digits got = to_digits(*fast);
  if (got != want)
    return ::testing::AssertionFailure() << static_cast<double>(v) << " to " << places << ": "
                                         << show(got) << " instead of " << show(want);
  return ::testing::AssertionSuccess();
}

TEST(FixedDigits, RandomValuesAndPlacesMatchTheOracle) {
  Tally t;
  u64 s = 77;
  const size_t n = std::getenv("ORVA_FLT2DEC_ORACLE_SAMPLES") != nullptr
                       ? std::strtoull(std::getenv("ORVA_FLT2DEC_ORACLE_SAMPLES"), nullptr, 10)
                       : 200000;
  for (double v : double_samples(0))
    for (int p : {0, 1, 6, 22}) ASSERT_TRUE(agrees(v, p, t));
  for (size_t i = 0; i < n; ++i) {
    // Magnitudes where some places are answered: 2^-80 to 2^70.
    const u64 b = next_random(s);
    const int e = static_cast<int>(b % 151) - 80;
    const double v = std::ldexp(static_cast<double>((b >> 11) | 1), e - 52);
    ASSERT_TRUE(agrees(v, static_cast<int>(next_random(s) % 23), t));
    ASSERT_TRUE(agrees(static_cast<float>(v), static_cast<int>(next_random(s) % 23), t));
  }
  std::printf("fixed oracle: %zu checked, %zu declined\n", t.checked, t.declined);
  // Many of these magnitudes need 20 digits or round to zero at some places.
  EXPECT_GT(t.checked - t.declined, t.checked / 3);
}

// m / 2^j lies exactly halfway between two values at j - 1 places: the even
// one is kept, so odd and even last digits both occur; 0.5 at no places
// rounds to 0 (declined), 1.5 and 2.5 to 2.
TEST(FixedDigits, ExactHalvesRoundToEven) {
  Tally t;
  u64 s = 5;
  for (int i = 0; i < 20000; ++i) {
    const int j = 1 + static_cast<int>(next_random(s) % 16);
    const double v = std::ldexp(static_cast<double>(next_random(s) % (u64{1} << 20) | 1), -j);
    ASSERT_TRUE(agrees(v, j - 1, t)) << v;
  }
  for (double v : {1.5, 2.5, 0.125, 0.375, 1e15 + 0.5})
    for (int p = 0; p <= 3; ++p) ASSERT_TRUE(agrees(v, p, t)) << v;
  // Only the halves of the first place (0.5 to no places and the like)
  // round to zero.
  EXPECT_LT(t.declined, t.checked / 100);
}

// Values just below a power of ten that round up into one more digit, and
// integers, whose product is exact.
TEST(FixedDigits, CarriesAndIntegersMatchTheOracle) {
  Tally t;
  for (int e = -15; e <= 15; ++e) {
    const double x = std::pow(10.0, e);
    double v = x;
    for (int i = 0; i < 40; ++i) {
      v = std::nextafter(v, 0.0);
      for (int p = 0; p <= 22; ++p) ASSERT_TRUE(agrees(v, p, t));
    }
  }
  u64 s = 11;
  for (int i = 0; i < 20000; ++i) {
    const double v = static_cast<double>(next_random(s) % 10000000000000ull);
    if (v != 0) {
      ASSERT_TRUE(agrees(v, static_cast<int>(next_random(s) % 7), t));
    }
  }
}

TEST(FixedDigits, EveryHalfMatchesTheOracle) {
  Tally t;
  for (u32 b = 1; b < 0x7C00; ++b)
    for (int p : {0, 1, 3, 6, 9, 22})
      ASSERT_TRUE(agrees(std::bit_cast<_Float16>(static_cast<u16>(b)), p, t)) << b;
}

}  // namespace

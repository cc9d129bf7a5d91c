// The float parser's parts through their exported interfaces: the power-of-
// five table against an independent multi-word computation, the decimal
// number reader, the Eisel-Lemire step and the big decimal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <orva/num/imp/dec2flt/decimal_seq.hpp>
#include <orva/num/imp/dec2flt/lemire.hpp>
#include <orva/num/imp/dec2flt/parse.hpp>
#include <orva/num/imp/dec2flt/table.hpp>
#include <orva/num/parse.hpp>

using orva::Bytes;
using orva::u32;
using orva::u64;
namespace d2f = orva::num::imp::dec2flt;

namespace {

// Little-endian 32-bit limbs.
using Big = std::vector<u32>;

// Multiplies by five n times with a carry, without using the table under test. 5^14 = 6103515625
// is the first power to need a second limb and gives {1808548329, 1}.
Big big_pow5(int n) {
  Big b{1};
  for (int i = 0; i < n; ++i) {
    u64 carry = 0;
    for (u32& l : b) {
      // The carry is at most 4, so the product plus carry is far inside 64 bits.
      u64 v = u64(l) * 5 + carry;
      l = u32(v);
      carry = v >> 32;
    }
    if (carry) b.push_back(u32(carry));
  }
  return b;
}
// Zero limbs at the top do not count: {5, 0} has 3 bits. They must be skipped before
// __builtin_clz, which is undefined for zero.
size_t bit_length(const Big& b) {
  size_t n = b.size();
  while (n > 0 && b[n - 1] == 0) --n;
  if (n == 0) return 0;
  return (n - 1) * 32 + (32 - __builtin_clz(b[n - 1]));
}
// Positions past the last limb read as zero.
bool bit(const Big& b, size_t i) { return i / 32 < b.size() && ((b[i / 32] >> (i % 32)) & 1); }
// floor(2^k / d) by binary long division, as a bit vector.
Big div_pow2(size_t k, const Big& d) {
  // The quotient has bits 0 to k, which take k / 32 + 1 limbs; one more limb is spare.
  Big q((k + 32) / 32 + 1, 0), r{0};
  auto shl1_add = [](Big& x, bool b) {
    u32 carry = b;
    for (u32& l : x) {
      u32 n = (l >> 31);
      l = (l << 1) | carry;
      carry = n;
    }
    if (carry) x.push_back(carry);
  };
  // Missing limbs count as zero because the two lengths may differ. Equality counts as true,
  // otherwise an exact division would lose its last quotient bit.
  auto ge = [](const Big& a, const Big& b) {
    size_t n = std::max(a.size(), b.size());
    for (size_t i = n; i-- > 0;) {
      u32 x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
      if (x != y) return x > y;
    }
    return true;
  };
  // Needs a >= b, which the ge test before the call ensures. Where a limb goes negative, 2^32 is
  // added back and one is borrowed from the next limb.
  auto sub = [](Big& a, const Big& b) {
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      int64_t v = int64_t(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
      borrow = v < 0;
      a[i] = u32(v + (borrow << 32));
    }
  };
  // The dividend 2^k has a single one bit, brought down first, and zeros after it. For 2^4 / 5 the
  // remainder runs 1, 2, 4, 8 -> 3, 6 -> 1, which sets bits 1 and 0: the quotient is 3.
  for (size_t i = k + 1; i-- > 0;) {
    shl1_add(r, i == k);
    if (ge(r, d)) {
      sub(r, d);
      q[i / 32] |= 1u << (i % 32);
    }
  }
  return q;
}
// The 128 bits of b starting at bit `top` and going down.
void top128(const Big& b, size_t top, u64& hi, u64& lo) {
  hi = lo = 0;
  for (int i = 0; i < 128; ++i) {
    // A number shorter than 128 bits is padded with zeros on the right: 5 with top = 2 gives hi =
    // 0xA000000000000000 and lo = 0. The test on top comes first, as top - i would wrap below
    // zero.
    bool v = top >= size_t(i) && bit(b, top - i);
    if (i < 64)
      hi = (hi << 1) | v;
    else
      lo = (lo << 1) | v;
  }
}

TEST(PowerOfFiveTable, MatchesAnIndependentComputation) {
  namespace t = d2f::table;
  ASSERT_EQ(t::N_POWERS_OF_FIVE, 651u);
  for (int q = t::SMALLEST_POWER_OF_FIVE; q <= t::LARGEST_POWER_OF_FIVE; ++q) {
    u64 hi, lo;
    if (q >= 0) {
      Big p = big_pow5(q);
      // From 5^56 on, a power has more than 128 bits; the table entry is then the power cut off,
      // not rounded.
      top128(p, bit_length(p) - 1, hi, lo);
    } else {
      // The top 128 bits of 2^k / 5^-q for a k far enough out, rounded up by
      // one unit where 5^-q fits in 64 bits (the quotient is then exact to
      // the last bit kept).
      Big p = big_pow5(-q);
      const size_t z = bit_length(p);
      // With z bits in 5^-q, k = z + 127 makes the quotient exactly 128 bits long, so the +1 lands
      // on the last bit kept. The larger k gives z + 129 bits, and the +1 falls well below the
      // kept ones unless a carry runs up.
      const size_t k = q >= -27 ? z + 127 : 2 * z + 128;
      Big quo = div_pow2(k, p);
      // +1 at the bottom, then the top 128 bits.
      for (u32& l : quo) {
        // The carry moves on only while a limb wraps to zero.
        if (++l != 0) break;
      }
      top128(quo, bit_length(quo) - 1, hi, lo);
    }
    // The table starts at the smallest power, so q is offset by it; each entry holds the high word
    // first.
    const auto& e = t::POWER_OF_FIVE_128[q - t::SMALLEST_POWER_OF_FIVE];
    ASSERT_EQ(e[0], hi) << "q=" << q;
    ASSERT_EQ(e[1], lo) << "q=" << q;
  }
}

d2f::parse::Number num(const char* s) {
  auto r = d2f::parse::parse_number(Bytes(s, std::strlen(s)));
  EXPECT_TRUE(r.is_some()) << s;
  // The failure is already recorded; a zero number is returned so that an empty option is not
  // dereferenced.
  return r.is_some() ? *r : d2f::parse::Number{0, 0, false, false};
}

TEST(ParseNumber, FieldsOfTheDecimal) {
  struct Case {
    const char* text;
    // The fields are exponent, mantissa, sign and a flag for dropped digits; the value is mantissa
    // * 10^exponent. "-12.5e3" gives 125 with exponent 3 - 1 = 2. At most 19 significant digits
    // are kept: a 20-digit integer keeps 19, raises the exponent by one and sets the flag.
    d2f::parse::Number want;
  } cases[] = {
      {"0", {0, 0, false, false}},
      {"-12.5e3", {2, 125, true, false}},
      {"+.001", {-3, 1, false, false}},
      {"7.", {0, 7, false, false}},
      {"12345678901234567890", {1, 1234567890123456789ull, false, true}},
      {"1234567890123456789", {0, 1234567890123456789ull, false, false}},
      {"0.00000000000000000000000000001234567890123456789",
       {-47, 1234567890123456789ull, false, false}},
      {"000000000000000000000000001", {0, 1, false, false}},
      {"1.23456789012345678901e10", {-8, 1234567890123456789ull, false, true}},
      {"0.000123456789012345678901", {-22, 1234567890123456789ull, false, true}},
      // The exponent stops growing once it passes 65535.
      {"1e99999999999999999999", {99999, 1, false, false}},
      {"1e6543210", {654321, 1, false, false}},
      {"1e-99999999999999999999", {-99999, 1, false, false}},
      {"12345678.87654321e0", {-8, 1234567887654321ull, false, false}},
      {"9999999999999999999", {0, 9999999999999999999ull, false, false}},
      {"99999999999999999999", {1, 9999999999999999999ull, false, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(num(c.text), c.want) << c.text;
  // "inf" is refused here although from_str accepts it: this reader handles numbers only.
  for (const char* bad :
       {"", "+", ".", "e1", "1e", "1.e", "1x", "1.2.3", "inf", " 1", "1e+", "--1"})
    EXPECT_TRUE(d2f::parse::parse_number(Bytes(bad, std::strlen(bad))).is_none()) << bad;
}

TEST(ParseNumber, EightDigitRunsAtEveryAlignment) {
  // Random digit runs read eight at a time give the same mantissa as a
  // digit-by-digit reading; a non-digit at any place ends a run.
  std::mt19937_64 rng(88);
  for (int i = 0; i < 20000; ++i) {
    // 19 digits always fit in 64 bits, so no digit is dropped and the mantissa can be compared
    // exactly.
    const size_t n = 1 + rng() % 19;
    std::string s;
    for (size_t j = 0; j < n; ++j) s += char('0' + rng() % 10);
    const u64 want = std::strtoull(s.c_str(), nullptr, 10);
    // The point may come before the first digit or after the last. With 10 digits and the point
    // after 3 the exponent is -7.
    const size_t dot = rng() % (n + 1);
    std::string with_dot = s.substr(0, dot) + "." + s.substr(dot);
    auto r = d2f::parse::parse_number(Bytes(with_dot));
    ASSERT_TRUE(r.is_some()) << with_dot;
    EXPECT_EQ(r->mantissa, want) << with_dot;
    EXPECT_EQ(r->exponent, -int64_t(n - dot)) << with_dot;
    std::string broken = s;
    broken[rng() % n] = char(rng() % 2 ? '/' : ':');  // the neighbours of '0' and '9'
    EXPECT_TRUE(d2f::parse::parse_number(Bytes(broken)).is_none()) << broken;
  }
}

// The arguments are the decimal exponent and the mantissa; the result is the stored fraction and
// the biased exponent. 3 as a float is 1.5 * 2^1, hence fraction 0x400000 and exponent 127 + 1.
TEST(ComputeFloat, RangesAndKnownValues) {
  using d2f::BiasedFp;
  using d2f::lemire::compute_float;
  EXPECT_EQ(compute_float<double>(0, 0), (BiasedFp{0, 0}));
  EXPECT_EQ(compute_float<double>(-343, 1), (BiasedFp{0, 0}));
  EXPECT_EQ(compute_float<double>(309, 1), (BiasedFp{0, 0x7FF}));
  EXPECT_EQ(compute_float<float>(-66, 9), (BiasedFp{0, 0}));
  EXPECT_EQ(compute_float<float>(39, 1), (BiasedFp{0, 0xFF}));
  EXPECT_EQ(compute_float<orva::f16>(5, 1), (BiasedFp{0, 0x1F}));
  EXPECT_EQ(compute_float<double>(0, 1), (BiasedFp{0, 1023}));
  EXPECT_EQ(compute_float<double>(-1, 1), (BiasedFp{0x999999999999Aull, 1019}));  // 0.1
  EXPECT_EQ(compute_float<float>(0, 3), (BiasedFp{0x400000, 128}));
  EXPECT_EQ(compute_float<orva::f16>(0, 65504), (BiasedFp{0x3FF, 30}));
  // 65520 lies halfway between 65504 and 65536, and the tie goes up to infinity.
  EXPECT_EQ(compute_float<orva::f16>(0, 65520), (BiasedFp{0, 0x1F}));
  // 2^53 + 1 ties to even.
  EXPECT_EQ(compute_float<double>(0, 9007199254740993ull), (BiasedFp{0, 1023 + 53}));
}

d2f::decimal_seq::DecimalSeq seq(const std::string& s) {
  return d2f::decimal_seq::parse_decimal_seq(Bytes(s));
}
// The digits are stored as values 0 to 9, not as characters, and only the first digit_count belong
// to the number.
std::string digits_of(const d2f::decimal_seq::DecimalSeq& d) {
  std::string s;
  for (size_t i = 0; i < d.digit_count; ++i) s += char('0' + d.digits[i]);
  return s;
}

TEST(DecimalSeq, ParseShiftAndRound) {
  auto d = seq("-00123.4500e2");
  EXPECT_EQ(digits_of(d), "12345");
  // The value is 0.DIGITS * 10^decimal_point. Leading and trailing zeros are dropped, and three
  // integer digits plus the exponent 2 give 5.
  EXPECT_EQ(d.decimal_point, 5);
  EXPECT_FALSE(d.truncated);
  EXPECT_EQ(d.round(), 12345u);

  d = seq("0.000625");
  EXPECT_EQ(digits_of(d), "625");
  EXPECT_EQ(d.decimal_point, -3);
  d.left_shift(4);  // * 16 = 0.01
  EXPECT_EQ(digits_of(d), "1");
  EXPECT_EQ(d.decimal_point, -1);

  d = seq("1");
  d.left_shift(60);
  EXPECT_EQ(digits_of(d), "1152921504606846976");
  EXPECT_EQ(d.decimal_point, 19);
  // 2^60 has 19 digits; shifting back must also remove the zeros this leaves, so that a single
  // digit remains.
  d.right_shift(60);
  EXPECT_EQ(digits_of(d), "1");
  EXPECT_EQ(d.decimal_point, 1);
  d.right_shift(3);  // 0.125
  EXPECT_EQ(digits_of(d), "125");
  EXPECT_EQ(d.decimal_point, 0);

  // Halves round to even; a truncated half rounds up.
  EXPECT_EQ(seq("2.5").round(), 2u);
  EXPECT_EQ(seq("3.5").round(), 4u);
  EXPECT_EQ(seq("2.51").round(), 3u);
  EXPECT_EQ(seq("0.5").round(), 0u);
  // The number itself would fit in 64 bits, but with 20 integer digits round() returns the maximum
  // instead.
  EXPECT_EQ(seq("12345678901234567890").round(), ~0ull);
  // The closing 1 lies beyond the stored digits, so what is kept looks like exactly 2.5. Only the
  // truncated flag tells round() to go up to 3 instead of to even 2.
  std::string long_half = "2.5" + std::string(800, '0') + "1";
  d = seq(long_half);
  EXPECT_TRUE(d.truncated);
  EXPECT_EQ(d.digit_count, d2f::decimal_seq::DecimalSeq::MAX_DIGITS);
  EXPECT_EQ(d.round(), 3u);
  // Trailing zeros past the limit are not a truncation.
  d = seq("1" + std::string(900, '0'));
  EXPECT_FALSE(d.truncated);
  EXPECT_EQ(d.digit_count, 1u);
  EXPECT_EQ(d.decimal_point, 901);
}

TEST(DecimalSeq, LeftShiftsAgreeWithRepeatedDoubling) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 2000; ++i) {
    std::string s = std::to_string(1 + rng() % 1000000);
    // Even 1000000 * 2^60 has only 25 digits, so nothing is cut off and the shift back must
    // restore the starting digits.
    const size_t shift = 1 + rng() % 60;
    auto d = seq(s);
    d.left_shift(shift);
    auto e = seq(s);
    for (size_t k = 0; k < shift; ++k) e.left_shift(1);
    EXPECT_EQ(digits_of(d), digits_of(e)) << s << " << " << shift;
    EXPECT_EQ(d.decimal_point, e.decimal_point) << s << " << " << shift;
    // and back
    d.right_shift(shift);
    EXPECT_EQ(digits_of(d), digits_of(seq(s))) << s;
  }
}

}  // namespace

// Float parsing against glibc strtod/strtof and std::from_chars: random
// samples of every shape, the hard cases (exact halves, 800-digit mantissas,
// subnormal and overflow boundaries), and the grammar.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <orva/num/parse.hpp>

using orva::f16;
using orva::Str;
using orva::u16;
using orva::u32;
using orva::u64;
using orva::num::ParseFloatError;

namespace {

template <typename F>
auto bits_of(F v) {
  if constexpr (sizeof(F) == 8)
    return std::bit_cast<u64>(v);
  else if constexpr (sizeof(F) == 4)
    return std::bit_cast<u32>(v);
  else
    return std::bit_cast<u16>(v);
}

// Our result as bits; a marker above every bit pattern for an error.
template <typename F>
u64 ours(const std::string& s) {
  auto r = orva::num::from_str<F>(Str(s));
  if (r.is_err()) return ~0ull - u64(r.error().kind);
  return u64(bits_of(r.value()));
}

double strtod_in_mode(const std::string& s, int mode) {
  std::fesetround(mode);
  double d = std::strtod(s.c_str(), nullptr);
  std::fesetround(FE_TONEAREST);
  return d;
}

// Half precision has no C library parser. Round to odd at double precision
// (truncate, and set the last bit when anything was dropped; strtod in the
// two directed modes tells), then round once to nearest: with 53 >= 11 + 2
// bits the two roundings give the correctly rounded half.
u16 half_oracle(const std::string& s) {
  const double toward_zero = strtod_in_mode(s, FE_TOWARDZERO);
  const double other = strtod_in_mode(s, std::signbit(toward_zero) ? FE_DOWNWARD : FE_UPWARD);
  u64 b = std::bit_cast<u64>(toward_zero);
  if (toward_zero != other && (b & 1) == 0) b |= 1;
  if (std::isinf(toward_zero)) b = std::bit_cast<u64>(toward_zero);
  return std::bit_cast<u16>(f16(std::bit_cast<double>(b)));
}

// The oracles, for texts in the grammar shared by all of them.
template <typename F>
u64 oracle(const std::string& s) {
  if constexpr (sizeof(F) == 8) {
    double a = std::strtod(s.c_str(), nullptr);
    // from_chars takes no leading '+'.
    const char* p = s.c_str() + (s[0] == '+');
    double b = 0;
    auto r = std::from_chars(p, s.c_str() + s.size(), b);
    EXPECT_TRUE(r.ec == std::errc() || r.ec == std::errc::result_out_of_range) << s;
    if (r.ec == std::errc()) {
      EXPECT_EQ(std::bit_cast<u64>(a), std::bit_cast<u64>(b)) << "oracles differ on " << s;
    }
    return std::bit_cast<u64>(a);
  } else if constexpr (sizeof(F) == 4) {
    return std::bit_cast<u32>(std::strtof(s.c_str(), nullptr));
  } else {
    return half_oracle(s);
  }
}

std::string digits(std::mt19937_64& rng, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('0' + rng() % 10);
  return s;
}

// A random text of the decimal grammar: sign, digits, point, exponent.
std::string random_decimal(std::mt19937_64& rng, int max_exp) {
  std::string s;
  switch (rng() % 3) {
    case 0:
      s += '-';
      break;
    case 1:
      if (rng() % 4 == 0) s += '+';
      break;
    default:
      break;
  }
  size_t int_len = rng() % 4 == 0 ? 0 : rng() % 25;
  size_t frac_len = rng() % 3 == 0 ? 0 : rng() % 25;
  if (rng() % 10 == 0) int_len += rng() % 60;
  if (int_len == 0 && frac_len == 0) int_len = 1;
  if (rng() % 5 == 0) s += std::string(rng() % 5, '0');
  s += digits(rng, int_len);
  if (frac_len > 0 || rng() % 4 == 0) s += '.' + digits(rng, frac_len);
  if (rng() % 3 != 0) {
    s += rng() % 2 ? 'e' : 'E';
    int e = int(rng() % (2 * max_exp + 1)) - max_exp;
    if (e >= 0 && rng() % 2) s += '+';
    s += std::to_string(e);
  }
  return s;
}

template <typename F>
void check_all(const std::vector<std::string>& texts) {
  for (const std::string& s : texts) ASSERT_EQ(ours<F>(s), oracle<F>(s)) << '"' << s << '"';
}

template <typename F>
class FloatParse : public ::testing::Test {};
// gtest names types through their typeinfo, which the C++ runtime lacks for
// _Float16: the parameters are tags naming the type.
struct Half {
  using type = f16;
};
struct Single {
  using type = float;
};
struct Double {
  using type = double;
};
using FloatTypes = ::testing::Types<Half, Single, Double>;
TYPED_TEST_SUITE(FloatParse, FloatTypes);

template <typename F>
constexpr int max_decimal_exp() {
  return sizeof(F) == 8 ? 330 : sizeof(F) == 4 ? 50 : 12;
}

TYPED_TEST(FloatParse, RandomDecimalTexts) {
  using F = typename TypeParam::type;
  std::mt19937_64 rng(1234 + sizeof(F));
  std::vector<std::string> texts;
  for (int i = 0; i < 200000; ++i) texts.push_back(random_decimal(rng, max_decimal_exp<F>()));
  check_all<F>(texts);
}

TYPED_TEST(FloatParse, ShortestAndLongFormsOfRandomValues) {
  using F = typename TypeParam::type;
  std::mt19937_64 rng(99 + sizeof(F));
  std::vector<std::string> texts;
  char buf[128];
  for (int i = 0; i < 100000; ++i) {
    // Random bit patterns of the type, finite only, printed in several ways.
    F v;
    do {
      u64 r = rng();
      if constexpr (sizeof(F) == 8)
        v = std::bit_cast<double>(r);
      else if constexpr (sizeof(F) == 4)
        v = std::bit_cast<float>(u32(r));
      else
        v = std::bit_cast<f16>(u16(r));
    } while (!std::isfinite(double(v)));
    const double d = double(v);
    std::snprintf(buf, sizeof buf, "%.*g", int(rng() % 20) + 1, d);
    texts.push_back(buf);
    std::snprintf(buf, sizeof buf, "%.17e", d);
    texts.push_back(buf);
    std::snprintf(buf, sizeof buf, "%.9g", d);
    texts.push_back(buf);
  }
  check_all<F>(texts);
}

// Exact decimal texts of the points halfway between neighbouring floats
// (binary fractions end), and the same nudged just above and below.
TYPED_TEST(FloatParse, HalfwayPointsAndTheirNeighbours) {
  using F = typename TypeParam::type;
  std::mt19937_64 rng(4242 + sizeof(F));
  std::vector<std::string> texts;
  std::vector<char> buf(2000);
  for (int i = 0; i < 20000; ++i) {
    u64 b;
    if constexpr (sizeof(F) == 8)
      b = rng() & 0x7FEFFFFFFFFFFFFFull;
    else if constexpr (sizeof(F) == 4)
      b = rng() & 0x7F7FFFFFull;
    else
      b = rng() & 0x7BFFull;
    // Small patterns too: the subnormals and the first normals.
    if (i % 4 == 0) b &= (u64(1) << (sizeof(F) == 8 ? 54 : sizeof(F) == 4 ? 25 : 12)) - 1;
    double lo, hi;
    if constexpr (sizeof(F) == 8) {
      lo = std::bit_cast<double>(b);
      hi = std::bit_cast<double>(b + 1);
    } else if constexpr (sizeof(F) == 4) {
      lo = std::bit_cast<float>(u32(b));
      hi = std::bit_cast<float>(u32(b + 1));
    } else {
      lo = double(std::bit_cast<f16>(u16(b)));
      hi = double(std::bit_cast<f16>(u16(b + 1)));
    }
    if (std::isinf(hi)) continue;
    std::string mid;
    if constexpr (sizeof(F) == 8) {
      // The double midpoint is not a double; build it as long double.
      long double m = ((long double)lo + (long double)hi) / 2;
      std::snprintf(buf.data(), buf.size(), "%.1100Lg", m);
    } else {
      std::snprintf(buf.data(), buf.size(), "%.1100g", (lo + hi) / 2);
    }
    mid = buf.data();
    texts.push_back(mid);
    texts.push_back(mid + "00000000000000000000001");
    std::string below = mid;
    // Lower the last digit of the mantissa (it is never 0: the text ends in 5).
    size_t last = below.find_last_of("123456789");
    if (last != std::string::npos && below.find('e') == std::string::npos) {
      below[last] = char(below[last] - 1);
      texts.push_back(below + "999999999999999999999");
    }
  }
  check_all<F>(texts);
}

TYPED_TEST(FloatParse, LongMantissas) {
  using F = typename TypeParam::type;
  std::mt19937_64 rng(800 + sizeof(F));
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    const size_t n = 700 + rng() % 200;
    std::string s = digits(rng, n);
    const int e = int(rng() % (2 * max_decimal_exp<F>())) - max_decimal_exp<F>() - int(n);
    texts.push_back(s + "e" + std::to_string(e));
    texts.push_back("0." + std::string(rng() % 30, '0') + s);
    texts.push_back(s.substr(0, 20) + "." + s.substr(20));
  }
  check_all<F>(texts);
}

TEST(FloatParseHard, NamedCases) {
  const char* cases[] = {
      "9007199254740993",         // 2^53 + 1: a tie, to even
      "9007199254740995",         // a tie, up to even
      "2.2250738585072011e-308",  // just below the smallest normal
      "2.2250738585072014e-308",  // the smallest normal
      "2.2250738585072012e-308",
      "4.9406564584124654e-324",  // the smallest subnormal
      "2.4703282292062327e-324",  // just below half of it: zero
      "2.4703282292062328e-324",  // just above half: the smallest subnormal
      "2.470328229206232720882538e-324",
      "1.7976931348623157e308",  // the largest double
      "1.7976931348623158e308",
      "1.7976931348623159e308",  // rounds to infinity
      "179769313486231580793728971405301e275",
      "1e400",
      "1e-400",
      "-1e400",
      "-1e-400",
      "0.1",
      "-0.0",
      "0",
      "0e999999999",
      "1e-999999999",
      "123456789012345678901234567890",
      "1.00000000000000011102230246251565404236316680908203125",
      "1.00000000000000011102230246251565404236316680908203124",
      "1.00000000000000011102230246251565404236316680908203126",
      "7.038531e-26",
      "3.4028235e38",
      "3.4028236e38",
      "1.17549435e-38",
      "1.4e-45",
      "7e-46",
      "7.1e-46",
      "65504",
      "65519.99",
      "65520",
      "6.1035156e-05",
      "5.9604645e-08",
      "2.98023223876953125e-08",
      "2.98023223876953126e-08",
      "8.940696716308594e-08",
      "0.000000059604644775390625",
      "1.",
      ".5",
      "+.5e+1",
      "00000000000000000000000000000000000000000000001e-10",
      "0.000000000000000000000000000000000000000000000000000000000000000000000000001e75",
  };
  std::vector<std::string> texts(std::begin(cases), std::end(cases));
  check_all<double>(texts);
  check_all<float>(texts);
  check_all<f16>(texts);
  EXPECT_EQ(orva::num::from_str<double>("9007199254740993").value(), 9007199254740992.0);
  EXPECT_EQ(orva::num::from_str<double>("0.1").value(), 0.1);
  EXPECT_TRUE(std::signbit(orva::num::from_str<double>("-0").value()));
  EXPECT_TRUE(std::signbit(orva::num::from_str<float>("-1e-400").value()));
  EXPECT_EQ(bits_of(orva::num::from_str<f16>("2.98023223876953125e-08").value()),
            0u);  // a tie, to even zero
  EXPECT_EQ(bits_of(orva::num::from_str<f16>("8.940696716308594e-08").value()),
            2u);  // 1.5 ulp: to even 2
}

TEST(FloatParseGrammar, WordsSignsAndErrors) {
  auto d = [](const char* s) { return orva::num::from_str<double>(Str::from_cstr(s)); };
  for (const char* s : {"inf", "INF", "Infinity", "iNfInItY", "+inf"})
    EXPECT_EQ(d(s).value(), INFINITY) << s;
  for (const char* s : {"-inf", "-INFINITY"}) EXPECT_EQ(d(s).value(), -INFINITY) << s;
  for (const char* s : {"nan", "NaN", "nAn", "+nan"}) {
    EXPECT_TRUE(std::isnan(d(s).value())) << s;
    EXPECT_FALSE(std::signbit(d(s).value())) << s;
    EXPECT_EQ(std::bit_cast<u64>(d(s).value()), 0x7FF8000000000000ull) << s;
  }
  EXPECT_EQ(std::bit_cast<u64>(d("-nan").value()), 0xFFF8000000000000ull);
  EXPECT_EQ(std::bit_cast<u32>(orva::num::from_str<float>("NAN").value()), 0x7FC00000u);
  EXPECT_EQ(std::bit_cast<u16>(orva::num::from_str<f16>("-nan").value()), 0xFE00u);
  EXPECT_EQ(std::bit_cast<u16>(orva::num::from_str<f16>("-inf").value()), 0xFC00u);

  EXPECT_EQ(d("").error().kind, ParseFloatError::Kind::Empty);
  for (const char* s :
       {"infinit", "infinityy", "in",  "nana", "1e",   "1e+",    "1e-",  "e5",    ".",
        "+",       "-",         " 1",  "1 ",   "1..2", "1.2.3",  "0x10", "1e5.0", "--1",
        "+-1",     "1_000",     "1,5", ".e1",  "-.",   "nan(1)", "1d5",  "1f",    "\xc2\xb9"})
    EXPECT_EQ(d(s).error().kind, ParseFloatError::Kind::Invalid) << '"' << s << '"';
  for (const char* s : {"1.", ".5", "-.5", "+1.e5", "0", "000", "1E5", "1e+05", "1e-05"})
    EXPECT_TRUE(d(s).is_ok()) << s;
}

TEST(FloatParseGrammar, InvalidCharacterAtEveryPosition) {
  const std::string good = "-12345.678e-21";
  for (size_t i = 0; i < good.size(); ++i)
    for (char bad : {'x', ' ', '.', 'e', '+', '\0'}) {
      std::string s = good;
      s[i] = bad;
      // Only replacements that leave a valid text: compare with strtod on
      // the whole text, which must then consume it all.
      char* end = nullptr;
      const double want = std::strtod(s.c_str(), &end);
      const bool whole = s.find('\0') == std::string::npos && end == s.c_str() + s.size() &&
                         s[0] != ' ' && s.find("e") != std::string::npos;
      auto r = orva::num::from_str<double>(Str(s));
      if (whole) {
        ASSERT_TRUE(r.is_ok()) << s;
        EXPECT_EQ(std::bit_cast<u64>(r.value()), std::bit_cast<u64>(want)) << s;
      } else {
        EXPECT_TRUE(r.is_err()) << '"' << s << '"';
      }
    }
}

}  // namespace

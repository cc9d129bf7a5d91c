// Layout of digit strings as parts, the digit carry, the sign rule and the
// buffer estimate; the layouts' misuse checks panic with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <orva/num/imp/flt2dec.hpp>
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>

#include "support/child.hpp"

namespace {

namespace flt2dec = orva::num::imp::flt2dec;
using orva::Bytes;
using orva::MutBytes;
using orva::Slice;
using orva::u8;
using orva::usize;
using orva::num::imp::fmt::Formatted;
using orva::num::imp::fmt::Part;

// The parts are written behind an empty sign, so the result is the layout alone. The string is
// sized from len() first, and a write that reports none fails the test without stopping it.
std::string render(Slice<const Part> parts) {
  const Formatted f{orva::Str(""), parts};
  std::string out(f.len(), '\0');
  EXPECT_TRUE(f.write(MutBytes(reinterpret_cast<u8*>(out.data()), out.size())).is_some());
  return out;
}

// Borrows the characters without the terminating NUL. Callers pass string literals, which outlive
// any part that points at them.
Bytes bytes(const char* s) { return Bytes(s, __builtin_strlen(s)); }

// Parts are literal types: a layout can be built during constant evaluation.
constexpr u8 DIGITS[3] = {'1', '2', '3'};
constexpr Part CONSTANT_PARTS[3] = {Part::make_text(Bytes(DIGITS, 3)), Part::make_zeroes(2),
                                    Part::make_number(45)};
static_assert(CONSTANT_PARTS[0].kind == Part::Kind::Text && CONSTANT_PARTS[0].text.len == 3);
static_assert(CONSTANT_PARTS[1].kind == Part::Kind::Zeroes && CONSTANT_PARTS[1].zeroes == 2);
static_assert(CONSTANT_PARTS[2].kind == Part::Kind::Number && CONSTANT_PARTS[2].number == 45);

struct Parts {
  Part p[6] = {Part::make_zeroes(0), Part::make_zeroes(0), Part::make_zeroes(0),
               Part::make_zeroes(0), Part::make_zeroes(0), Part::make_zeroes(0)};
  // n must not exceed 6: the slice gets a bare pointer and cannot check it against the array.
  Slice<Part> slice(usize n = 6) { return Slice<Part>(p, n); }
};

TEST(Flt2Dec, DigitsToDecStr) {
  // The value is 0.digits * 10^exp, so "123" with exp 5 is 12300 and with exp -2 is 0.00123. frac
  // is a minimum number of fraction digits, not a limit: at exp -2 the five places stay when frac
  // is 4, and frac 6 adds one zero.
  const struct {
    const char* digits;
    int exp;
    usize frac;
    const char* want;
  } rows[] = {
      {"1", 1, 0, "1"},
      {"1", 1, 1, "1.0"},
      {"1", 1, 3, "1.000"},
      {"15", 1, 0, "1.5"},
      {"15", 1, 3, "1.500"},
      {"123", 5, 0, "12300"},
      {"123", 5, 2, "12300.00"},
      {"123", 0, 0, "0.123"},
      {"123", 0, 5, "0.12300"},
      {"123", -2, 0, "0.00123"},
      {"123", -2, 4, "0.00123"},
      {"123", -2, 6, "0.001230"},
      {"1", 22, 0, "1000000000000000000000"},
      {"123", 2, 1, "12.3"},
      {"123", 2, 2, "12.30"},
  };
  for (const auto& r : rows) {
    Parts p;
    EXPECT_EQ(render(flt2dec::digits_to_dec_str(bytes(r.digits), static_cast<orva::i16>(r.exp),
                                                r.frac, p.slice(4))),
              r.want)
        << r.digits << " " << r.exp << " " << r.frac;
  }
  // Long zero runs stay counts.
  Parts p;
  // 0.5 * 10^-323 is 5e-324, laid out as "0.", a run of 323 zeroes and "5".
  const auto s = flt2dec::digits_to_dec_str(bytes("5"), -323, 0, p.slice(4));
  // Fatal on mismatch, because the next checks index the second part.
  ASSERT_EQ(s.len, 3u);
  EXPECT_EQ(s[1].kind, Part::Kind::Zeroes);
  EXPECT_EQ(s[1].zeroes, 323u);
  EXPECT_EQ(render(s), "0." + std::string(323, '0') + "5");
}

TEST(Flt2Dec, DigitsToExpStr) {
  // One digit moves in front of the point, so the printed exponent is exp - 1: 0.12345 * 10^4
  // gives 1.2345e3. Here too frac only pads, as in "12" with frac 3 becoming 1.200.
  const struct {
    const char* digits;
    int exp;
    usize frac;
    bool upper;
    const char* want;
  } rows[] = {
      {"1", 1, 0, false, "1e0"},
      {"1", 1, 2, false, "1.00e0"},
      {"12345", 4, 0, false, "1.2345e3"},
      {"12345", 4, 0, true, "1.2345E3"},
      {"12", -3, 0, false, "1.2e-4"},
      {"12", -3, 0, true, "1.2E-4"},
      {"12", 0, 3, false, "1.200e-1"},
      {"5", -323, 0, false, "5e-324"},
      {"17976931348623157", 309, 0, false, "1.7976931348623157e308"},
      {"1", 2, 0, false, "1e1"},
  };
  for (const auto& r : rows) {
    Parts p;
    EXPECT_EQ(render(flt2dec::digits_to_exp_str(bytes(r.digits), static_cast<orva::i16>(r.exp),
                                                r.frac, r.upper, p.slice())),
              r.want)
        << r.digits << " " << r.exp;
  }
}

TEST(Flt2Dec, RoundUp) {
  // The digits are incremented in place and the length never changes. When every digit is 9, the
  // digit that no longer fits is returned: "999" becomes "100" plus '0', together 1000. An empty
  // string yields just '1'.
  const struct {
    const char* in;
    const char* out;
    int carry;  // -1 none
  } rows[] = {{"123", "124", -1},  {"129", "130", -1}, {"1999", "2000", -1}, {"9", "1", '0'},
              {"999", "100", '0'}, {"", "", '1'},      {"8", "9", -1}};
  for (const auto& r : rows) {
    std::string s = r.in;
    const auto c = flt2dec::round_up(MutBytes(reinterpret_cast<u8*>(s.data()), s.size()));
    EXPECT_EQ(s, r.out) << r.in;
    EXPECT_EQ(c.is_some() ? static_cast<int>(*c) : -1, r.carry) << r.in;
  }
}

TEST(Flt2Dec, DetermineSign) {
  using K = flt2dec::decoder::FullDecodedKind;
  for (K k : {K::Infinite, K::Zero, K::Finite}) {
    // The finite payload stays value-initialized, since the expected sign depends on the kind and
    // the negative flag.
    flt2dec::decoder::FullDecoded full{k, {}};
    EXPECT_EQ(std::string(flt2dec::determine_sign(flt2dec::Sign::Minus, full, true).ptr), "-");
    // Minus leaves non-negative values unsigned, while a negative zero still gets its "-" in the
    // check above.
    EXPECT_EQ(flt2dec::determine_sign(flt2dec::Sign::Minus, full, false).len, 0u);
    EXPECT_EQ(std::string(flt2dec::determine_sign(flt2dec::Sign::MinusPlus, full, false).ptr, 1),
              "+");
    EXPECT_EQ(std::string(flt2dec::determine_sign(flt2dec::Sign::MinusPlus, full, true).ptr, 1),
              "-");
  }
  // NaN gets no sign under either mode, even with the negative flag set.
  flt2dec::decoder::FullDecoded nan{K::Nan, {}};
  for (auto s : {flt2dec::Sign::Minus, flt2dec::Sign::MinusPlus}) {
    EXPECT_EQ(flt2dec::determine_sign(s, nan, true).len, 0u);
    EXPECT_EQ(flt2dec::determine_sign(s, nan, false).len, 0u);
  }
}

TEST(Flt2Dec, MaxBufLenBoundsEveryExactExpansion) {
  // The exact expansion of mant * 2^exp has at most that many significant
  // digits: check the bound against glibc's exact digits at the extremes.
  EXPECT_EQ(flt2dec::estimate_max_buf_len(0), 21u);
  // Each step below zero adds a factor 5 to the digits, about 0.699 of a digit, which 12/16
  // covers. Each step above adds a factor 2, about 0.301, covered by 5/16. Here 12 * 1077 >> 4 is
  // 807, so the estimate is 828.
  EXPECT_EQ(flt2dec::estimate_max_buf_len(-1077), 21u + (12 * 1077 >> 4));
  EXPECT_EQ(flt2dec::estimate_max_buf_len(971), 21u + (5 * 971 >> 4));
  // The all-ones 53-bit mantissa is odd, so no factor of two shortens the expansion. Clamping the
  // exponent at -1074 keeps ldexp exact, because smaller ones would round bits away.
  for (int e = -1074; e <= 971; e += 7) {
    const double v =
        std::ldexp(static_cast<double>((1ull << 53) - 1), e - 52 > -1074 ? e - 52 : -1074);
    if (!(v > 0) || v > 1.7976931348623157e308) continue;
    char buf[1200];
    // 1101 digits exceed the longest exact expansion of a double, so nothing is rounded, and the
    // text still fits in 1200 bytes.
    std::snprintf(buf, sizeof buf, "%.1100e", v);
    std::string mant(buf, std::strchr(buf, 'e'));
    while (mant.back() == '0') mant.pop_back();
    // The point is not a digit. Stripping zeros stops at it, so it is still there to subtract:
    // "1.25" counts 3.
    const usize sig = mant.size() - (mant.find('.') == std::string::npos ? 0 : 1);
    // The bound is taken at the decoder's exponent, which need not equal the one passed to ldexp.
    const auto d = flt2dec::decoder::decode(v).full.finite;
    EXPECT_LE(sig, flt2dec::estimate_max_buf_len(d.exp)) << v;
  }
}

TEST(Flt2Dec, LayoutMisusePanics) {
  namespace grisu = flt2dec::strategy::grisu;
  const struct {
    // Lambdas without captures convert to this plain function pointer, so each case builds its own
    // buffers and parts.
    void (*run)();
    const char* message;
  } cases[] = {
      {[] {
         Parts p;
         (void)flt2dec::digits_to_dec_str(Bytes(), 1, 0, p.slice(4));
       },
       "assertion failed: !buf.is_empty()"},
      {[] {
         Parts p;
         (void)flt2dec::digits_to_dec_str(bytes("012"), 1, 0, p.slice(4));
       },
       "assertion failed: buf[0] > b'0'"},
      {[] {
         Parts p;
         (void)flt2dec::digits_to_exp_str(bytes("0"), 1, 0, false, p.slice());
       },
       "assertion failed: buf[0] > b'0'"},
      {[] {
         // One byte short of the 17 digits a double's shortest form can need.
         u8 buf[16];
         (void)grisu::format_shortest(flt2dec::decoder::decode(1.0).full.finite, MutBytes(buf));
       },
       "assertion failed: buf.len() >= MAX_SIG_DIGITS"},
      {[] {
         // 1.000 has only four digits, yet the check compares the buffer with the estimate, which
         // is at least 21.
         u8 buf[4];
         Parts p;
         (void)flt2dec::to_exact_fixed_str(grisu::format_exact, flt2dec::decoder::decode(1.0),
                                           flt2dec::Sign::Minus, 3, MutBytes(buf), p.slice(4));
       },
       "assertion failed: buf.len() >= maxlen"},
      {[] {
         u8 buf[4];
         Parts p;
         (void)flt2dec::to_exact_exp_str(grisu::format_exact, flt2dec::decoder::decode(0.1),
                                         flt2dec::Sign::Minus, 30, false, MutBytes(buf), p.slice());
       },
       "assertion failed: buf.len() >= sig_digits"},
  };
  for (const auto& c : cases) {
    // A panic ends the process, so each case runs in a child and the loop can go on to the next.
    const orva_test::ChildResult r = orva_test::run_in_child(c.run);
    EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
    // Other panics exit with 101 too, so the message shows that the intended check fired.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << orva_test::describe(r);
  }
}

}  // namespace

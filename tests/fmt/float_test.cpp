// Float formatting through the formatting traits and the request builder:
// the fixed cases, every option (precision, sign, width, fill, alignment, zero
// padding), the Debug thresholds in each type, and large samples against
// std::to_chars and glibc's snprintf.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/float.hpp>
#include <orva/num/imp/flt2dec/decoder.hpp>
#include <orva/num/imp/flt2dec/strategy/grisu.hpp>

#include "support/sink.hpp"
#include "num/imp/flt2dec/oracle.hpp"
#include "support/render.hpp"

namespace {

using namespace orva;
using orva::fmt::FormattingOptions;
using orva_test::show;
using orva_test::with_options;
namespace flt = orva_test::flt;

constexpr u32 DEF = FormattingOptions::DEFAULT_FLAGS;
constexpr u32 P = FormattingOptions::PRECISION_GIVEN;
constexpr u32 W = FormattingOptions::WIDTH_GIVEN;
constexpr u32 PLUS = FormattingOptions::SIGN_PLUS;
constexpr u32 ZERO = FormattingOptions::SIGN_AWARE_ZERO_PAD;

enum Kind { Disp, Dbg, LExp, UExp };

// Callers set W or P whenever they pass a nonzero width or precision. A precision of 0 with P is a
// request of its own: 2.5 gives "2" with it and "2.5" without it.
template <typename T>
std::string fmt_with(Kind k, T v, u32 flags = DEF, u16 width = 0, u16 precision = 0) {
  return with_options(flags, width, precision, [&](fmt::Formatter& f) {
    switch (k) {
      case Disp:
        return fmt::Display<T>::fmt(v, f);
      case Dbg:
        return fmt::Debug<T>::fmt(v, f);
      case LExp:
        return fmt::LowerExp<T>::fmt(v, f);
      // UExp shares the default label so that each path through the lambda returns a result.
      default:
        return fmt::UpperExp<T>::fmt(v, f);
    }
  });
}

const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(FloatFmt, Display) {
  EXPECT_EQ(fmt_with(Disp, 0.1 + 0.2), "0.30000000000000004");
  // Display stays positional at any magnitude, so 1e21 is written with all of its 21 zeros. The
  // switch to an exponent belongs to Debug.
  EXPECT_EQ(fmt_with(Disp, 1e21), "1000000000000000000000");
  EXPECT_EQ(fmt_with(Disp, 1.5), "1.5");
  EXPECT_EQ(fmt_with(Disp, 1.0), "1");
  EXPECT_EQ(fmt_with(Disp, 0.0), "0");
  EXPECT_EQ(fmt_with(Disp, -0.0), "-0");
  EXPECT_EQ(fmt_with(Disp, NaN), "NaN");
  // NaN prints without a sign in each form, whether its sign bit is set or a plus is requested,
  // while infinity and zero keep theirs.
  EXPECT_EQ(fmt_with(Disp, -NaN), "NaN");
  EXPECT_EQ(fmt_with(Disp, NaN, DEF | PLUS), "NaN");
  EXPECT_EQ(fmt_with(Disp, INF), "inf");
  EXPECT_EQ(fmt_with(Disp, -INF), "-inf");
  EXPECT_EQ(fmt_with(Disp, INF, DEF | PLUS), "+inf");
  EXPECT_EQ(fmt_with(Disp, 1.5, DEF | PLUS), "+1.5");
  EXPECT_EQ(fmt_with(Disp, 0.0, DEF | PLUS), "+0");
  EXPECT_EQ(fmt_with(Disp, -0.0, DEF | PLUS), "-0");
  // The smallest subnormal double needs one digit to read back. It stands at the 324th decimal
  // place, hence 323 zeros after the point.
  EXPECT_EQ(fmt_with(Disp, 5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(fmt_with(Disp, 1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(fmt_with(Disp, 0.1f), "0.1");
  EXPECT_EQ(fmt_with(Disp, 16777216.0f), "16777216");
  EXPECT_EQ(fmt_with(Disp, static_cast<_Float16>(0.1f)), "0.1");
  // Neighbouring halves are 32 apart here, so 65500 already reads back as 65504 and the last two
  // digits become zeros. This is the shortest text, not the exact value.
  EXPECT_EQ(fmt_with(Disp, static_cast<_Float16>(65504.0f)), "65500");
  // Bit pattern 1 is 2^-24, about 5.96e-8, and the single digit 6 is enough to identify it.
  EXPECT_EQ(fmt_with(Disp, std::bit_cast<_Float16>(u16{1})), "0.00000006");
  EXPECT_EQ(fmt_with(Disp, std::bit_cast<_Float16>(u16{0xFC00})), "-inf");
}

TEST(FloatFmt, Debug) {
  EXPECT_EQ(fmt_with(Dbg, 1.0), "1.0");
  // Zero lies below the 1e-4 threshold but has to keep the positional form, so the small-value
  // test must exclude it.
  EXPECT_EQ(fmt_with(Dbg, 0.0), "0.0");
  EXPECT_EQ(fmt_with(Dbg, -0.0), "-0.0");
  EXPECT_EQ(fmt_with(Dbg, 1e16), "1e16");
  // Doubles are 2 apart at this size, so this is the last value below 1e16 and the largest that
  // Debug prints positionally.
  EXPECT_EQ(fmt_with(Dbg, 9999999999999998.0), "9999999999999998.0");
  EXPECT_EQ(fmt_with(Dbg, 1e15), "1000000000000000.0");
  EXPECT_EQ(fmt_with(Dbg, 0.0001), "0.0001");
  EXPECT_EQ(fmt_with(Dbg, 0.00001), "1e-5");
  EXPECT_EQ(fmt_with(Dbg, std::nextafter(0.0001, 0.0)), "9.999999999999999e-5");
  EXPECT_EQ(fmt_with(Dbg, -1.5e300), "-1.5e300");
  EXPECT_EQ(fmt_with(Dbg, 5e-324), "5e-324");
  EXPECT_EQ(fmt_with(Dbg, NaN), "NaN");
  EXPECT_EQ(fmt_with(Dbg, INF), "inf");
  EXPECT_EQ(fmt_with(Dbg, -INF), "-inf");
  EXPECT_EQ(fmt_with(Dbg, 0.1f), "0.1");
  EXPECT_EQ(fmt_with(Dbg, 1.5, DEF | PLUS), "+1.5");
  // Precision turns Debug into the exact decimal form.
  EXPECT_EQ(fmt_with(Dbg, 1e20, DEF | P, 0, 2), "100000000000000000000.00");
  // The thresholds are 1e16 and 1e-4 rounded to the value's own type.
  const float f16 = 1e16f;  // 1.0000000272564224e16
  EXPECT_EQ(fmt_with(Dbg, f16), "1e16");
  // One float step below the threshold is 9999999198822400. Its shortest digits are 9999999, and
  // zeros fill the places up to the point.
  EXPECT_EQ(fmt_with(Dbg, std::nextafter(f16, 0.0f)), "9999999000000000.0");
  const float f4 = 1e-4f;  // 9.999999747378752e-5
  // The float is slightly less than the real number 1e-4. It still prints positionally because the
  // limit is rounded to float as well; comparing in double would choose the exponent form.
  EXPECT_EQ(fmt_with(Dbg, f4), "0.0001");
  EXPECT_EQ(fmt_with(Dbg, std::nextafter(f4, 0.0f)), "9.999999e-5");
  // Half precision: 1e16 rounds to infinity, so only infinity is large.
  EXPECT_EQ(fmt_with(Dbg, static_cast<_Float16>(65504.0f)), "65500.0");
  const _Float16 h4 = static_cast<_Float16>(1e-4f);  // 1.0001659393310547e-4
  EXPECT_EQ(static_cast<double>(h4), 1.0001659393310547e-4);
  EXPECT_EQ(fmt_with(Dbg, h4), "0.0001");
  // Subtracting 1 from the bits of a positive half gives the next lower value, here 1677 * 2^-24,
  // about 9.9957e-5. That is under the rounded threshold, so the exponent form appears.
  EXPECT_EQ(fmt_with(Dbg, std::bit_cast<_Float16>(static_cast<u16>(std::bit_cast<u16>(h4) - 1))),
            "9.996e-5");
  EXPECT_EQ(fmt_with(Dbg, std::bit_cast<_Float16>(u16{0x7C00})), "inf");
}

TEST(FloatFmt, Precision) {
  // Both 0.125 and 0.375 are exact in binary, so they are true ties at two digits and go to the
  // even neighbour: 0.12 and 0.38. The zero-precision cases below follow the same rule, with 0.5
  // going to 0.
  EXPECT_EQ(fmt_with(Disp, 0.125, DEF | P, 0, 2), "0.12");
  EXPECT_EQ(fmt_with(Disp, 0.375, DEF | P, 0, 2), "0.38");
  EXPECT_EQ(fmt_with(Disp, 2.5, DEF | P, 0, 0), "2");
  EXPECT_EQ(fmt_with(Disp, 3.5, DEF | P, 0, 0), "4");
  EXPECT_EQ(fmt_with(Disp, 0.5, DEF | P, 0, 0), "0");
  EXPECT_EQ(fmt_with(Disp, 0.6, DEF | P, 0, 0), "1");
  // Rounding carries through the nines and adds an integer digit, so the output is longer than the
  // digits of the input suggest.
  EXPECT_EQ(fmt_with(Disp, 9.96, DEF | P, 0, 1), "10.0");
  EXPECT_EQ(fmt_with(Disp, 1e-10, DEF | P, 0, 3), "0.000");
  // The sign comes from the value, not from the rounded digits, so a negative value that rounds to
  // zero keeps its minus.
  EXPECT_EQ(fmt_with(Disp, -1e-10, DEF | P, 0, 3), "-0.000");
  EXPECT_EQ(fmt_with(Disp, 1.0, DEF | P, 0, 3), "1.000");
  EXPECT_EQ(fmt_with(Disp, 0.0, DEF | P, 0, 3), "0.000");
  EXPECT_EQ(fmt_with(Disp, 0.0, DEF | P, 0, 0), "0");
  EXPECT_EQ(fmt_with(Disp, -0.0, DEF | P, 0, 1), "-0.0");
  EXPECT_EQ(fmt_with(Disp, NaN, DEF | P, 0, 3), "NaN");
  EXPECT_EQ(fmt_with(Disp, -INF, DEF | P, 0, 3), "-inf");
  EXPECT_EQ(fmt_with(Disp, 0.1, DEF | P, 0, 30), "0.100000000000000005551115123126");
  const std::string big = fmt_with(Disp, 1.0, DEF | P, 0, 60000);
  EXPECT_EQ(big, "1." + std::string(60000, '0'));
  // 65535 is the largest precision a u16 holds. The exact expansion of 5e-324 ends after 1074
  // decimals, and the remaining places must be zeros.
  const std::string tiny = fmt_with(Disp, 5e-324, DEF | P, 0, 65535);
  EXPECT_EQ(tiny, flt::fixed(5e-324, 65535));
  EXPECT_EQ(fmt_with(Disp, 1.7976931348623157e308, DEF | P, 0, 1),
            flt::fixed(1.7976931348623157e308, 1));
  EXPECT_EQ(fmt_with(Disp, 0.1f, DEF | P, 0, 12), "0.100000001490");
  // The half nearest 0.1 is exactly 0.0999755859375. Cutting it to 12 decimals leaves a tie after
  // the 7, which rounds up to the even 8.
  EXPECT_EQ(fmt_with(Disp, static_cast<_Float16>(0.1f), DEF | P, 0, 12), "0.099975585938");
}

TEST(FloatFmt, Exponential) {
  EXPECT_EQ(fmt_with(LExp, 1234.5), "1.2345e3");
  EXPECT_EQ(fmt_with(UExp, 1234.5), "1.2345E3");
  EXPECT_EQ(fmt_with(LExp, 0.00012), "1.2e-4");
  EXPECT_EQ(fmt_with(UExp, 0.00012), "1.2E-4");
  EXPECT_EQ(fmt_with(LExp, 0.0), "0e0");
  EXPECT_EQ(fmt_with(UExp, -0.0), "-0E0");
  EXPECT_EQ(fmt_with(LExp, 1.0), "1e0");
  EXPECT_EQ(fmt_with(LExp, 1234.5, DEF | P, 0, 2), "1.23e3");
  // With a precision of 2 three digits remain, so 1235 and 1225 are both ties: 1.235 goes up to
  // 1.24 and 1.225 goes down to 1.22.
  EXPECT_EQ(fmt_with(LExp, 1235.0, DEF | P, 0, 2), "1.24e3");
  EXPECT_EQ(fmt_with(LExp, 1225.0, DEF | P, 0, 2), "1.22e3");
  // The carry out of 9.99 moves the exponent from 0 to 1, and the digit count stays at the
  // requested one after the point.
  EXPECT_EQ(fmt_with(LExp, 9.99, DEF | P, 0, 1), "1.0e1");
  EXPECT_EQ(fmt_with(LExp, 1.0, DEF | P, 0, 3), "1.000e0");
  EXPECT_EQ(fmt_with(LExp, 0.0, DEF | P, 0, 3), "0.000e0");
  EXPECT_EQ(fmt_with(UExp, 0.0, DEF | P, 0, 0), "0E0");
  EXPECT_EQ(fmt_with(LExp, 1.5, DEF | P, 0, 0), "2e0");
  EXPECT_EQ(fmt_with(LExp, 5e-324), "5e-324");
  EXPECT_EQ(fmt_with(LExp, 1.7976931348623157e308), "1.7976931348623157e308");
  EXPECT_EQ(fmt_with(LExp, NaN, DEF | PLUS), "NaN");
  EXPECT_EQ(fmt_with(UExp, -INF), "-inf");
  EXPECT_EQ(fmt_with(LExp, 2.0, DEF | PLUS), "+2e0");
  const std::string e = fmt_with(LExp, 0.1, DEF | P, 0, 2000);
  // The double 0.1 has 55 significant digits, so 60 of them hold the whole value. Dropping the
  // leading 1 leaves 59 decimals, and zeros make up the rest of the 2000.
  EXPECT_EQ(e, "1." + flt::exact(0.1, 60).digits.substr(1) + std::string(2000 - 59, '0') + "e-1");
  EXPECT_EQ(fmt_with(LExp, 100.0f), "1e2");
  EXPECT_EQ(fmt_with(LExp, static_cast<_Float16>(65504.0f)), "6.55e4");
}

TEST(FloatFmt, WidthFillAlignZero) {
  // The low bits hold the fill character, here a space, and the alignment sits at bit 29: 0 for
  // left, 1 for right, 2 for center.
  constexpr u32 LEFT = 0x20u | (0u << 29), RIGHT = 0x20u | (1u << 29), CENTER = 0x20u | (2u << 29);
  EXPECT_EQ(fmt_with(Disp, -1.5, DEF | W | ZERO, 8), "-00001.5");
  EXPECT_EQ(fmt_with(Disp, 1.5, DEF | W | ZERO | PLUS, 8), "+00001.5");
  EXPECT_EQ(fmt_with(Disp, -1.5, CENTER | W, 8), "  -1.5  ");
  // Centering puts the odd fill character on the right: four characters in a width of 9 leave
  // five, split as two before and three after.
  EXPECT_EQ(fmt_with(Disp, -1.5, CENTER | W, 9), "  -1.5   ");
  EXPECT_EQ(fmt_with(Disp, -1.5, LEFT | W, 8), "-1.5    ");
  EXPECT_EQ(fmt_with(Disp, -1.5, RIGHT | W, 8), "    -1.5");
  EXPECT_EQ(fmt_with(Disp, -1.5, DEF | W, 8), "    -1.5");
  EXPECT_EQ(fmt_with(Disp, -1.5, W | static_cast<u32>('*') | (2u << 29), 8), "**-1.5**");
  EXPECT_EQ(fmt_with(Disp, 1.5, DEF | W, 2), "1.5");
  // Zero padding goes between the sign and the body even when the body is a word, so infinity gets
  // zeros too.
  EXPECT_EQ(fmt_with(Disp, -INF, DEF | W | ZERO, 6), "-00inf");
  EXPECT_EQ(fmt_with(LExp, 1234.5, DEF | W | ZERO, 10), "001.2345e3");
  EXPECT_EQ(fmt_with(Disp, 1.0, DEF | W | P, 8, 2), "    1.00");
  // The options are restored after padding.
  orva_test::StringSink s;
  // A formatter of its own is needed here, because fmt_with returns the text alone and the options
  // could not be read afterwards.
  fmt::Formatter f(fmt::Write::of(s), FormattingOptions{DEF | W | ZERO, 8, 0});
  ASSERT_TRUE(fmt::Display<double>::fmt(-1.5, f).is_ok());
  EXPECT_EQ(f.options.flags, DEF | W | ZERO);
  EXPECT_EQ(f.options.width, 8);
}

TEST(FloatFmt, ThroughTheRequestBuilder) {
  EXPECT_EQ(show<"{} {:?} {:e} {:E}">(1.5, 1.0, 1234.5, 0.00012), "1.5 1.0 1.2345e3 1.2E-4");
  EXPECT_EQ(show<"{:>8.3}|{:<+8.1}|{:^9?}">(3.14159, 2.25, -0.5f), "   3.142|+2.2    |  -0.5   ");
  EXPECT_EQ(show<"{:08.2}">(-3.14159), "-0003.14");
  // The star takes its precision from the argument list, ahead of the value: 3 is the precision
  // and 2.0 the number.
  EXPECT_EQ(show<"{:.*}">(3, 2.0), "2.000");
  EXPECT_EQ(show<"{:.2e}">(static_cast<_Float16>(1.5f)), "1.50e0");
}

// A refusal at any of the calls the output takes ends it with the error,
// padded or not.
TEST(FloatFmt, SinkFailurePropagates) {
  for (u32 width : {0u, 12u}) {
    const FormattingOptions o{DEF | (width != 0 ? W : 0u), static_cast<u16>(width), 0};
    orva_test::StringSink whole;
    fmt::Formatter counting(fmt::Write::of(whole), o);
    ASSERT_TRUE(fmt::Display<double>::fmt(-0.001953125, counting).is_ok());
    // The successful run counts the sink calls. Without at least one, the loop below would check
    // nothing and pass.
    ASSERT_GE(whole.calls, 1);
    for (int fail_at = 0; fail_at < whole.calls; ++fail_at) {
      orva_test::StringSink s;
      s.fail_at = fail_at;
      fmt::Formatter f(fmt::Write::of(s), o);
      EXPECT_TRUE(fmt::Display<double>::fmt(-0.001953125, f).is_err()) << width << " " << fail_at;
    }
  }
}

// --- samples against the references ------------------------------------------

template <typename T>
void check_shortest_layouts(T v) {
  // The value must be positive. A negative one would get two minus signs in the expected text, and
  // zero would fall under the small threshold and expect an exponent where Debug prints "0.0".
  const flt::Digits d = flt::shortest(v);
  ASSERT_EQ(fmt_with(Disp, v), flt::plain(d, 0)) << v;
  ASSERT_EQ(fmt_with(Disp, -v), "-" + flt::plain(d, 0)) << v;
  ASSERT_EQ(fmt_with(LExp, v), flt::sci(d, 0)) << v;
  ASSERT_EQ(fmt_with(UExp, v), flt::sci(d, 0, true)) << v;
  // The limits are cast to T first, so each type is judged by its own rounded thresholds.
  const bool e = v >= static_cast<T>(1e16) || v < static_cast<T>(1e-4);
  ASSERT_EQ(fmt_with(Dbg, v), e ? flt::sci(d, 0) : flt::plain(d, 1)) << v;
}

TEST(FloatFmt, ShortestSamples) {
  for (double v : flt::double_samples(30000)) check_shortest_layouts(v);
  for (float v : flt::float_samples(30000)) check_shortest_layouts(v);
}

TEST(FloatFmt, EveryHalf) {
  // The range covers each positive finite half, subnormals included: 0x7BFF is 65504 and 0x7C00 is
  // infinity.
  for (u32 b = 1; b < 0x7C00; ++b) {
    const _Float16 v = std::bit_cast<_Float16>(static_cast<u16>(b));
    const flt::Digits d = flt::half_shortest(static_cast<u16>(b));
    ASSERT_EQ(fmt_with(Disp, v), flt::plain(d, 0)) << b;
    ASSERT_EQ(fmt_with(LExp, v), flt::sci(d, 0)) << b;
    const double x = static_cast<double>(v);
    // Halves convert to double exactly, so the rounded lower limit can be compared as a double. No
    // upper limit is needed because the largest half is far below 1e16.
    ASSERT_EQ(fmt_with(Dbg, v), x < 1.0001659393310547e-4 ? flt::sci(d, 0) : flt::plain(d, 1)) << b;
    for (int p : {0, 1, 3, 9})
      ASSERT_EQ(fmt_with(Disp, v, DEF | P, 0, static_cast<u16>(p)), flt::fixed(x, p)) << b;
    // A precision of 4 means five significant digits, one before the point and four after it.
    ASSERT_EQ(fmt_with(LExp, v, DEF | P, 0, 4), flt::sci(flt::exact(x, 5), 4)) << b;
  }
}

TEST(FloatFmt, ExactSamples) {
  // A fixed seed gives the same sequence of precisions on each run, so a failure can be repeated.
  u64 s = 0xABCDEF;
  for (double v : flt::double_samples(30000)) {
    const int p = static_cast<int>(flt::next_random(s) % 40);
    ASSERT_EQ(fmt_with(Disp, v, DEF | P, 0, static_cast<u16>(p)), flt::fixed(v, p))
        << v << " p=" << p;
    // The exponent form has one digit before the point, so the reference is asked for p + 1
    // significant digits.
    ASSERT_EQ(fmt_with(LExp, v, DEF | P, 0, static_cast<u16>(p)), flt::sci(flt::exact(v, p + 1), p))
        << v;
  }
  for (float v : flt::float_samples(20000)) {
    const int p = static_cast<int>(flt::next_random(s) % 50);
    ASSERT_EQ(fmt_with(Disp, v, DEF | P, 0, static_cast<u16>(p)), flt::fixed(v, p))
        << v << " p=" << p;
    ASSERT_EQ(fmt_with(UExp, v, DEF | P, 0, static_cast<u16>(p)),
              flt::sci(flt::exact(v, p + 1), p, true))
        << v;
  }
}

// The unpadded shortest text is assembled straight from the bits; the
// prescribed route (Grisu with the Dragon fallback, the decimal and
// scientific parts, padding of the parts) renders the same value as the
// reference text.
template <typename T>
std::string parts_text(T v, Kind kind, bool plus) {
  const bool debug = kind == Dbg;
  namespace flt2dec = orva::num::imp::flt2dec;
  const flt2dec::Sign sign = plus ? flt2dec::Sign::MinusPlus : flt2dec::Sign::Minus;
  return with_options(DEF | (plus ? PLUS : 0u), 0, 0, [&](fmt::Formatter& f) {
    u8 buf[flt2dec::MAX_SIG_DIGITS];
    num::imp::fmt::Part parts[6] = {
        num::imp::fmt::Part::make_zeroes(0), num::imp::fmt::Part::make_zeroes(0),
        num::imp::fmt::Part::make_zeroes(0), num::imp::fmt::Part::make_zeroes(0),
        num::imp::fmt::Part::make_zeroes(0), num::imp::fmt::Part::make_zeroes(0)};
    const auto d = flt2dec::decoder::decode(v);
    const T a = v < T(0) ? T(-v) : v;
    // Zero is excluded from the small side by its own test. NaN fails both threshold comparisons,
    // so Debug sends it down the decimal branch, while infinity takes the scientific one.
    const bool e =
        kind == LExp || kind == UExp ||
        (debug && (a >= static_cast<T>(1e16) || (a != T(0) && a < static_cast<T>(1e-4))));
    const num::imp::fmt::Formatted r =
        e ? flt2dec::to_shortest_exp_str(flt2dec::strategy::grisu::format_shortest, d, sign,
                                         kind == UExp, MutBytes(buf),
                                         Slice<num::imp::fmt::Part>(parts))
          : flt2dec::to_shortest_str(flt2dec::strategy::grisu::format_shortest, d, sign,
                                     debug ? 1 : 0, MutBytes(buf),
                                     Slice<num::imp::fmt::Part>(parts));
    // The result is rendered inside the lambda, while the digit buffer and the parts array it was
    // built over are still in scope.
    return f.pad_formatted_parts(r);
  });
}

// Mismatches of the four shortest forms and the plus flag of v and -v.
template <typename T>
int text_mismatches(T v) {
  int bad = 0;
  // Both signs are tried here, so callers pass positive values. Each sign makes six comparisons,
  // four forms and two with a plus, and one value can add up to 12 to the count.
  for (T x : {v, T(-v)}) {
    for (Kind k : {Disp, Dbg, LExp, UExp}) bad += fmt_with(k, x) != parts_text(x, k, false);
    bad += fmt_with(Disp, x, DEF | PLUS) != parts_text(x, Disp, true);
    bad += fmt_with(LExp, x, DEF | PLUS) != parts_text(x, LExp, true);
  }
  return bad;
}

size_t env_size(const char* name, size_t dflt) {
  const char* s = std::getenv(name);
  // Text that does not start with a number parses as 0, which is then used in place of the
  // default.
  return s != nullptr ? static_cast<size_t>(std::strtoull(s, nullptr, 10)) : dflt;
}

// ORVA_FLT2DEC_ORACLE_SAMPLES raises the number of random values of each
// width (bit patterns of every magnitude, and full mantissas of everyday
// magnitude, where the point falls inside the digits).
TEST(FloatFmt, ShortestTextMatchesThePartsRoute) {
  const size_t n = env_size("ORVA_FLT2DEC_ORACLE_SAMPLES", 200000);
  for (double v : flt::double_samples(0)) ASSERT_EQ(text_mismatches(v), 0) << v;
  for (float v : flt::float_samples(0)) ASSERT_EQ(text_mismatches(v), 0) << v;
  for (double v : {0.0, INF, NaN, 1.0, 1e15, 1e16, 1e-4, 1e-5, 123456789012345678.0})
    ASSERT_EQ(text_mismatches(v), 0) << v;
  for (float v : {0.0f, 1.0f, 1e16f, 1e-4f, 16777216.0f, 0.1f})
    ASSERT_EQ(text_mismatches(v), 0) << v;
  u64 s = 0x0123456789ABCDEFull;
  size_t bad = 0;
  for (size_t i = 0; i < n; ++i) {
    const u64 b = flt::next_random(s);
    u64 bd = b & 0x7FFFFFFFFFFFFFFFull;
    // Odd rounds keep the random mantissa and set the exponent between -30 and 49. Uniform bit
    // patterns alone would seldom put the point among the digits.
    if (i & 1) bd = (bd & 0x000FFFFFFFFFFFFFull) | ((1023 - 30 + (b >> 56) % 80) << 52);
    // An exponent field of all ones means infinity or NaN. Those are left out here, and the fixed
    // list above covers them.
    if ((bd >> 52) != 0x7FF) bad += text_mismatches(std::bit_cast<double>(bd));
    u32 bf = static_cast<u32>(b >> 32) & 0x7FFFFFFFu;
    // The same narrowing for floats gives exponents from -20 to 43.
    if (i & 1) bf = (bf & 0x007FFFFFu) | ((127 - 20 + (b & 63)) << 23);
    if ((bf >> 23) != 0xFF) bad += text_mismatches(std::bit_cast<float>(bf));
  }
  std::printf("shortest text: %zu random doubles and floats, %zu differ\n", n, bad);
  EXPECT_EQ(bad, 0u);
}

// Every positive float on request (ORVA_FLT2DEC_ORACLE_ALL_FLOATS=1; minutes).
TEST(FloatFmt, EveryFloatTextMatchesThePartsRouteOnRequest) {
  if (env_size("ORVA_FLT2DEC_ORACLE_ALL_FLOATS", 0) == 0) GTEST_SKIP() << "not requested";
  // hardware_concurrency may return 0, and with no threads the test would pass without checking a
  // single float.
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<u64> differ{0};
  std::vector<std::thread> pool;
  // The worker index is captured by value because the loop changes it while earlier threads are
  // already running.
  for (unsigned w = 0; w < n; ++w)
    pool.emplace_back([&, w] {
      u64 bad = 0;
      // Worker w starts at 1 + w and steps by the thread count, so the workers together visit each
      // pattern below infinity exactly once. The 64-bit counter cannot wrap when the last step
      // passes the limit.
      for (u64 b = 1 + w; b < 0x7F800000u; b += n)
        bad += static_cast<u64>(text_mismatches(std::bit_cast<float>(static_cast<u32>(b))));
      // Each worker counts locally and adds its total once, which keeps the shared atomic out of
      // the inner loop.
      differ += bad;
    });
  // The total is complete only after all workers have been joined, so the load has to come after
  // this.
  for (auto& th : pool) th.join();
  std::printf("shortest text: every float, %llu differ\n",
              static_cast<unsigned long long>(differ.load()));
  EXPECT_EQ(differ.load(), 0u);
}

}  // namespace

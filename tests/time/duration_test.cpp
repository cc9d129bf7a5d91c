// The human-readable debug rendering of durations.
#include <gtest/gtest.h>

#include <string>

#include <orva/fmt/args.hpp>
#include <orva/time.hpp>

#include "support/render.hpp"

using orva::time::Duration;

// Rendering uses the largest of s, ms, µs and ns whose whole part is not zero and drops trailing
// zeros of the fraction. The rows sit on both sides of each change of unit: 999 ns stays "999ns",
// 1'000 ns becomes "1µs". A zero duration fills no unit and ends up as "0ns". The MAX row holds
// the longest text, twenty digits of seconds and all nine of nanoseconds.
TEST(DurationDebug, UnitBoundaries) {
  struct Case {
    Duration d;
    const char* want;
  } cases[] = {
      {Duration(), "0ns"},
      {Duration(0, 1), "1ns"},
      {Duration(0, 15), "15ns"},
      {Duration(0, 999), "999ns"},
      {Duration(0, 1'000), "1\xC2\xB5s"},
      {Duration(0, 1'500), "1.5\xC2\xB5s"},
      {Duration(0, 999'999), "999.999\xC2\xB5s"},
      {Duration(0, 1'000'000), "1ms"},
      {Duration(0, 1'500'000), "1.5ms"},
      {Duration(0, 999'999'999), "999.999999ms"},
      {Duration(1, 0), "1s"},
      {Duration(1, 500'000'000), "1.5s"},
      {Duration(1, 1), "1.000000001s"},
      {Duration(60, 123'000'000), "60.123s"},
      {Duration::MAX(), "18446744073709551615.999999999s"},
  };
  for (auto& c : cases) EXPECT_EQ(orva_test::show<"{:?}">(c.d), c.want) << c.want;
}

// The unit is chosen before rounding and is not chosen again afterwards. 999'995 ns is 999.995µs,
// a tie after the odd digit 9, so the carry runs through to "1000.00µs" and does not turn into
// "1.00ms".
TEST(DurationDebug, PrecisionRoundsHalfToEvenAndCarries) {
  struct Case {
    Duration d;
    const char* want;
  } cases[] = {
      {Duration(1, 5'000'000), "1.00s"},   // tie: last digit 0 is even
      {Duration(1, 15'000'000), "1.02s"},  // tie: last digit 1 is odd
      {Duration(1, 15'000'001), "1.02s"},
      {Duration(1, 14'999'999), "1.01s"},
      {Duration(1, 995'000'000), "2.00s"},  // carry through the digits into the integer
      {Duration(0, 999'995), "1000.00\xC2\xB5s"},
      {Duration(0, 1'999'999), "2.00ms"},
      {Duration(1, 0), "1.00s"},
      {Duration(0, 7), "7.00ns"},
  };
  for (auto& c : cases) EXPECT_EQ(orva_test::show<"{:.2?}">(c.d), c.want) << c.want;

  // With no fraction digits the parity of the integer part settles a tie. MAX has 2^64 - 1 whole
  // seconds, and its fraction rounds them up to 2^64, one more than a uint64_t can hold, so the
  // carry has to survive past 64 bits.
  struct P0 {
    Duration d;
    const char* want;
  } p0[] = {
      {Duration(2, 500'000'000), "2s"},  // tie, even integer part stays
      {Duration(3, 500'000'000), "4s"},  // tie, odd integer part rounds up
      {Duration(3, 500'000'001), "4s"},   {Duration(2, 499'999'999), "2s"},
      {Duration(0, 1'500), "2\xC2\xB5s"}, {Duration::MAX(), "18446744073709551616s"},
  };
  for (auto& c : p0) EXPECT_EQ(orva_test::show<"{:.0?}">(c.d), c.want) << c.want;

  EXPECT_EQ(orva_test::show<"{:.12?}">(Duration(1, 5)),
            "1.000000005000s");  // zeros beyond 9 digits
  EXPECT_EQ(orva_test::show<"{:.9?}">(Duration(1, 5)), "1.000000005s");
  // 1'234'567 ns is 1.234567ms; the dropped 567 is more than half a step, so 1.234 becomes 1.235.
  EXPECT_EQ(orva_test::show<"{:.3?}">(Duration(0, 1'234'567)), "1.235ms");
  EXPECT_EQ(orva_test::show<"{:.1?}">(Duration(0, 15)), "15.0ns");
}

TEST(DurationDebug, PlusWidthFillAndAlignment) {
  const Duration d(0, 1'500'000);
  EXPECT_EQ(orva_test::show<"{:+?}">(d), "+1.5ms");
  EXPECT_EQ(orva_test::show<"{:10?}">(d), "1.5ms     ");  // natural width 5, left by default
  EXPECT_EQ(orva_test::show<"{:<10?}">(d), "1.5ms     ");
  EXPECT_EQ(orva_test::show<"{:>10?}">(d), "     1.5ms");
  // Five spare places cannot be split evenly: two go to the left and the odd one to the right.
  EXPECT_EQ(orva_test::show<"{:^10?}">(d), "  1.5ms   ");
  EXPECT_EQ(orva_test::show<"{:*^11?}">(d), "***1.5ms***");
  // Width counts characters, not bytes. "1.5µs" is five characters in six bytes, so a width of 8
  // leaves three fills of two bytes each.
  EXPECT_EQ(orva_test::show<"{:\u00e9>8?}">(Duration(0, 1'500)),
            "\xC3\xA9\xC3\xA9\xC3\xA9"
            "1.5\xC2\xB5s");  // µ counts as one
  // A '+' in front of an alignment mark is the fill, not the sign flag, so no sign is printed.
  EXPECT_EQ(orva_test::show<"{:+>9?}">(Duration(2, 0)), "+++++++2s");
  // Sign and precision shape the text before padding: "+1.500ms" has eight characters and gets two
  // spaces.
  EXPECT_EQ(orva_test::show<"{:+10.3?}">(d), "+1.500ms  ");
  EXPECT_EQ(orva_test::show<"{:3?}">(d), "1.5ms");  // narrower than the text
  EXPECT_EQ(orva_test::show<"{:>22.0?}">(Duration::MAX()), " 18446744073709551616s");
  EXPECT_EQ(orva_test::show<"{:>14.12?}">(Duration(1, 0)),
            "1.000000000000s");  // natural width 15 exceeds 14
}

TEST(DurationDebug, ErrorDisplays) {
  using K = orva::time::TryFromFloatSecsError::Kind;
  EXPECT_EQ(orva_test::show<"{}">(orva::time::TryFromFloatSecsError{K::Negative}),
            "cannot convert float seconds to Duration: value is negative");
  // The message is 72 characters long, so a width of 75 puts three spaces before it.
  EXPECT_EQ(orva_test::show<"{:>75}">(orva::time::TryFromFloatSecsError{K::OverflowOrNan}),
            "   cannot convert float seconds to Duration: value is either too big or NaN");
  EXPECT_EQ(orva_test::show<"{}">(orva::time::SystemTimeError{Duration(1, 0)}),
            "second time provided was later than self");
}

/*
 * Pins down the exact text of three numeric conversion errors, one for integer conversions out of
 * range and two for failed integer and float parsing. Each value goes through the format macro
 * into a string, which is compared with the plain message, the debug form and, for the two integer
 * errors, the indented debug form. Padded formats check that width and alignment apply to the
 * message as a whole. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <orva/fmt/args.hpp>
#include <orva/num/error.hpp>
#include <orva/num/float_parse.hpp>

#include "support/sink.hpp"

namespace {

using orva::num::error::TryFromIntError;

TEST(TryFromIntError, DisplayAndDebug) {
  const TryFromIntError e{};
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{}", e)),
            "out of range integral type conversion attempted");
  // The message has 47 characters, so right alignment to 50 puts 3 spaces in front.
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("[{:>50}]", e)),
            "[   out of range integral type conversion attempted]");
  // The debug form shows the empty unit value that the error wraps, and the indented form gives it
  // a line of its own with a trailing comma.
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:?}", e)), "TryFromIntError(())");
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:#?}", e)), "TryFromIntError(\n    (),\n)");
}

}  // namespace

namespace {

using orva::num::IntErrorKind;
using orva::num::ParseFloatError;
using orva::num::ParseIntError;

// Each row pairs a kind with its message and with the bare name that the debug form prints, so a
// new kind needs a row here to be covered.
TEST(ParseIntError, DisplayAndDebugOfEveryKind) {
  struct Case {
    IntErrorKind kind;
    const char* display;
    const char* name;
  } cases[] = {
      {IntErrorKind::Empty, "cannot parse integer from empty string", "Empty"},
      {IntErrorKind::InvalidDigit, "invalid digit found in string", "InvalidDigit"},
      {IntErrorKind::PosOverflow, "number too large to fit in target type", "PosOverflow"},
      {IntErrorKind::NegOverflow, "number too small to fit in target type", "NegOverflow"},
      {IntErrorKind::Zero, "number would be zero for non-zero type", "Zero"},
      {IntErrorKind::NotAPowerOfTwo, "number is not a power of two", "NotAPowerOfTwo"},
  };
  for (const Case& c : cases) {
    const ParseIntError e{c.kind};
    EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{}", e)), c.display);
    EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:?}", e)),
              std::string("ParseIntError { kind: ") + c.name + " }");
    EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:#?}", e)),
              std::string("ParseIntError {\n    kind: ") + c.name + ",\n}");
  }
  // Fixes the numeric value of the last kind, so adding or removing a kind before it without
  // explicit numbering is noticed.
  EXPECT_EQ(static_cast<int>(IntErrorKind::NotAPowerOfTwo), 5);
  const ParseIntError e{IntErrorKind::Zero};
  // Centring 38 characters in a width of 42 leaves 4 spaces, 2 on either side.
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("[{:^42}]", e)),
            "[  number would be zero for non-zero type  ]");
}

TEST(ParseFloatError, DisplayAndDebug) {
  const ParseFloatError empty{ParseFloatError::Kind::Empty};
  const ParseFloatError invalid{ParseFloatError::Kind::Invalid};
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{}", empty)),
            "cannot parse float from empty string");
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{}", invalid)), "invalid float literal");
  // The message has 21 characters, so a width of 23 adds 2 spaces on the left.
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:>23}", invalid)), "  invalid float literal");
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:?}", empty)), "ParseFloatError { kind: Empty }");
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:?}", invalid)),
            "ParseFloatError { kind: Invalid }");
}

}  // namespace

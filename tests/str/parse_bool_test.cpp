// Parsing "true" and "false", and the error of everything else.
#include <gtest/gtest.h>

#include <orva/fmt/args.hpp>
#include <orva/num/parse.hpp>
#include <orva/str/error.hpp>

#include "support/sink.hpp"

using orva::Str;

namespace {

TEST(BoolParse, ExactlyTrueOrFalse) {
  EXPECT_TRUE(orva::num::from_str<bool>("true").value());
  EXPECT_FALSE(orva::num::from_str<bool>("false").value());
  // The match is exact: other capitalisation, digits, surrounding spaces, a missing or an extra
  // letter and the empty text are all errors.
  for (const char* s : {"", "True", "FALSE", "1", "0", " true", "true ", "tru", "falsey"})
    EXPECT_TRUE(orva::num::from_str<bool>(Str::from_cstr(s)).is_err()) << s;
}

}  // namespace

namespace {
TEST(ParseBoolError, Display) {
  const orva::str::ParseBoolError e{};
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{}", e)),
            "provided string was not `true` or `false`");
  // This text does honour width, fill and alignment: it has 41 characters, so a width of 45 adds
  // four dashes on the right.
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:-<45}", e)),
            "provided string was not `true` or `false`----");
}
}  // namespace

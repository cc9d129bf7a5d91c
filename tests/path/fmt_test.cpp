// Display and debug forms of paths and their errors.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <orva/env.hpp>
#include <orva/path.hpp>

#include "support/child.hpp"
#include "path/text.hpp"
#include "support/render.hpp"

using namespace path_text;

// Compares rendered paths and errors with exact text: display replaces bytes that are not UTF-8
// with U+FFFD, while debug quotes the path and escapes them.
TEST(PathFormat, DisplayAndDebug) {
  EXPECT_EQ(orva_test::show<"{}">(P("a/\xFF")), "a/\xEF\xBF\xBD");
  EXPECT_EQ(orva_test::show<"{:?}">(P("a/\xFF\"")), "\"a/\\xFF\\\"\"");
  EXPECT_EQ(orva_test::show<"[{:>6}]">(P("ab").display()), "[    ab]");
  EXPECT_EQ(orva_test::show<"{:?}">(P("t\n").display()), "\"t\\n\"");
  EXPECT_EQ(orva_test::show<"{:?}">(B("x y")), "\"x y\"");
  // Width counts characters, not bytes: the three-byte replacement and "z" make two, so two spaces
  // follow.
  EXPECT_EQ(orva_test::show<"{:<4}|">(B("\xFFz")), "\xEF\xBF\xBDz  |");
  EXPECT_EQ(orva_test::show<"{}">(orva::path::StripPrefixError{}), "prefix not found");
  EXPECT_EQ(orva_test::show<"{:?}">(orva::path::StripPrefixError{}), "StripPrefixError(())");
}

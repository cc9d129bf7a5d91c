// Display of the case mapping iterators: the characters not produced yet.
#include <orva/char/methods.hpp>

#include <gtest/gtest.h>

#include "support/render.hpp"

namespace {

using namespace orva;
using orva_test::show;

TEST(CharCaseDisplay, ShowsWhatIsLeft) {
  EXPECT_EQ(show<"{}">(char_::to_uppercase(U'ß')), "SS");
  EXPECT_EQ(show<"{}">(char_::to_titlecase(U'ß')), "Ss");
  EXPECT_EQ(show<"{}">(char_::to_lowercase(U'\u0130')), "i\u0307");
  EXPECT_EQ(show<"{}">(char_::to_lowercase(U'A')), "a");
  // U+0390 uppercases to three characters, U+0399 U+0308 U+0301, so one step from the front leaves
  // the two combining marks.
  char_::ToUppercase u = char_::to_uppercase(U'\u0390');
  u.next();
  EXPECT_EQ(show<"[{}]">(u), "[\u0308\u0301]");
  // Taking both marks from the back empties the iterator, which then prints nothing between the
  // brackets.
  u.next_back();
  u.next_back();
  EXPECT_EQ(show<"[{}]">(u), "[]");
}

}  // namespace

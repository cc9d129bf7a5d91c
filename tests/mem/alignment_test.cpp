// Debug form of alignments.
#include <orva/mem/alignment.hpp>

#include <gtest/gtest.h>

#include "support/render.hpp"

namespace {

using namespace orva;
using orva_test::show;

// The value comes first, then its base-2 logarithm as a shift. 1 << 63 is the largest power of two
// a 64-bit usize holds.
TEST(Alignment, DebugShowsValueAndLogarithm) {
  EXPECT_EQ(show<"{:?}">(*mem::alignment::Alignment::new_(1)), "1 (1 << 0)");
  EXPECT_EQ(show<"{:?}">(*mem::alignment::Alignment::new_(8)), "8 (1 << 3)");
  EXPECT_EQ(show<"{:?}">(*mem::alignment::Alignment::new_(usize{1} << 63)),
            "9223372036854775808 (1 << 63)");
  // The hex flag reaches both numbers: 4096 is 0x1000 and its logarithm 12 is c.
  EXPECT_EQ(show<"{:x?}">(*mem::alignment::Alignment::new_(4096)), "1000 (1 << c)");
  EXPECT_FALSE(mem::alignment::Alignment::new_(0).is_some());
  EXPECT_FALSE(mem::alignment::Alignment::new_(12).is_some());
}

}  // namespace

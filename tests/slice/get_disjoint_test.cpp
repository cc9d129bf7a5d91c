// Display of the disjoint-access failure.
#include <orva/slice/get_disjoint.hpp>

#include <gtest/gtest.h>

#include "support/render.hpp"

namespace {

using namespace orva;
using orva_test::show;

// Formats both enumerators of GetDisjointMutError directly and compares the whole text, so a
// change of wording in either message fails here.
TEST(GetDisjointMutError, Display) {
  EXPECT_EQ(show<"{}">(slice::GetDisjointMutError::IndexOutOfBounds), "an index is out of bounds");
  EXPECT_EQ(show<"{}">(slice::GetDisjointMutError::OverlappingIndices),
            "there were overlapping indices");
}

}  // namespace

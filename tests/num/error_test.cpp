#include <gtest/gtest.h>

#include <orva/fmt/args.hpp>
#include <orva/num/error.hpp>

#include "fmt/sink.hpp"

namespace {

using orva::num::error::TryFromIntError;

TEST(TryFromIntError, DisplayAndDebug) {
  const TryFromIntError e{};
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{}", e)), "out of range integral type conversion attempted");
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("[{:>50}]", e)), "[   out of range integral type conversion attempted]");
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:?}", e)), "TryFromIntError(())");
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{:#?}", e)), "TryFromIntError(\n    (),\n)");
}

}  // namespace

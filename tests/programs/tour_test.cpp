// The tour is what a newcomer runs first: it must run every section to the
// end, under the normal and the sanitizer builds alike.
#include <gtest/gtest.h>

#include <string>

#include "support/child.hpp"

TEST(Tour, RunsEverySectionToTheEnd) {
  orva_test::ChildSpec spec;
  spec.program = ORVA_BUILD_DIR "/tour";
  spec.timeout_ms = 120000;
  const orva_test::ChildResult r = orva_test::run_child(spec);
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out.rfind("growth of a byte buffer: 8 16 32 64\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("formatting: [     -42] [-42     ] [  -42   ] [-0000042]\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.find("fatal runtime error"), std::string::npos) << r.err;
}

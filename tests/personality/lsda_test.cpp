// Hand-made exception tables for the encodings compilers rarely emit and the
// malformed ones, run through the personality routine by the panic_lsda
// program (which owns the fake unwinder context and the case table).
#include <gtest/gtest.h>

#include <sstream>

#include "support/child.hpp"

using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::program_path;
using orva_test::run_child;

TEST(PersonalityTables, EveryHandMadeTableReadsAsExpected) {
  auto r = run_child(ChildSpec{.program = program_path("panic_lsda")});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  std::istringstream in(r.out);
  std::string line;
  int ok = 0;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
    ++ok;
  }
  // The cases the table must contain, by name.
  for (const char* name :
       {"ok base datarel sdata4 negative", "ok base aligned", "ok base indirect pcrel sdata4",
        "ok base udata4 absolute is malformed", "ok call sites with a base are malformed",
        "ok filter region, skipped by a forced unwind", "ok ip beyond every record terminates"})
    EXPECT_NE(r.out.find(std::string(name) + "\n"), std::string::npos) << name;
  EXPECT_GE(ok, 40);
}

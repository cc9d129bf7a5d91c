// The runtime entry seen from outside: exit codes and arguments.
#include <gtest/gtest.h>

#include "support/child.hpp"

using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::program_path;
using orva_test::run_child;

TEST(RuntimeEntry, ExitCodeIsMainsResultSignExtended) {
  struct Case {
    const char* arg;
    int status;
  } cases[] = {{"0", 0}, {"3", 3}, {"-1", 255}, {"256", 0}};
  for (auto& c : cases) {
    auto r = run_child(ChildSpec{.program = program_path("exit_code"), .args = {c.arg}});
    EXPECT_EQ(r.exit_code, c.status) << c.arg << "\n" << describe(r);
  }
}

TEST(RuntimeEntry, ArgumentsAreStored) {
  auto r = run_child(ChildSpec{.program = program_path("exit_code"), .args = {"7", "two words", ""}});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, "argc=4 [" + program_path("exit_code") + "] [7] [two words] []\n");
}

// Node allocations of the ordered map, counted by a program that defines the
// allocation entry points: every node is freed on every path, panics
// included, and lookups allocate nothing.
#include <gtest/gtest.h>

#include <string>

#include "support/child.hpp"

namespace {

orva_test::ChildResult run(const std::string& scenario) {
  return orva_test::run_child(
      orva_test::ChildSpec{.program = orva_test::program_path("btree_alloc"), .args = {scenario}});
}

TEST(BTreeMapAlloc, EveryNodeIsFreedOnEveryPath) {
  for (const char* s : {"churn", "strings", "drain", "panic_drop", "panic_insert"}) {
    auto r = run(s);
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_NE(r.out.find(std::string(s) + " live=0 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  }
}

TEST(BTreeMapAlloc, ChurnAllocatesNodesOnly) {
  // 200000 operations over 20000 keys: far fewer allocations than
  // operations, since only splits allocate.
  auto r = run("churn");
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  long allocs = -1, frees = -2;
  auto at = r.out.find("churn live=0 allocs=");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "churn live=0 allocs=%ld frees=%ld", &allocs, &frees),
            2);
  EXPECT_EQ(allocs, frees);
  EXPECT_GT(allocs, 20000 / 11 / 2);
  EXPECT_LT(allocs, 200000 / 4);
}

TEST(BTreeMapAlloc, LookupsAndIterationAllocateNothing) {
  auto r = run("lookups");
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_NE(r.out.find("lookups allocs=0 "), std::string::npos) << r.out;
}

}  // namespace

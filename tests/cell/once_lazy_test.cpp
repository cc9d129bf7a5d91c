// The single-threaded cells: OnceCell and LazyCell.
#include <gtest/gtest.h>

#include <string>

#include <orva/cell/lazy.hpp>
#include <orva/cell/once.hpp>

#include "support/child.hpp"

using orva::cell::LazyCell;
using orva::cell::OnceCell;

namespace {

// Exercises the single-threaded cells by counting how often their initialisers run. Cases that end
// in a panic run in a child process, whose exit code and error output are then checked.
TEST(SyncOnceCell, FillsOnceAndTakes) {
  OnceCell<std::string> c;
  EXPECT_EQ(c.get(), nullptr);
  int runs = 0;
  EXPECT_EQ(c.get_or_init([&] {
    ++runs;
    return std::string("one");
  }),
            "one");
  EXPECT_EQ(c.get_or_init([&] {
    ++runs;
    return std::string("two");
  }),
            "one");
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(c.set("three"));
  // Taking the value empties the cell, which is why the next set succeeds where the one before was
  // refused.
  auto v = c.take();
  ASSERT_TRUE(v.is_some());
  EXPECT_EQ(*v, "one");
  EXPECT_TRUE(c.set("four"));
  EXPECT_EQ(*c.get(), "four");
}

TEST(SyncOnceCell, RecursiveInitialisationPanics) {
  auto r = orva_test::run_in_child([] {
    // Static storage lets both lambdas name the cell without capturing it.
    static OnceCell<int> c;
    c.get_or_init([] { return c.get_or_init([] { return 1; }) + 1; });
  });
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("reentrant init\n"), std::string::npos) << orva_test::describe(r);
}

TEST(SyncLazyCell, ComputesOnceAndPoisonsOnUnwind) {
  int runs = 0;
  auto count = [&] { return ++runs; };
  LazyCell<int, decltype(count)> lazy(count);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(*lazy, 1);
  EXPECT_EQ(*lazy, 1);
  EXPECT_EQ(runs, 1);

  // The initialiser throws an int, caught below, so the cell is left poisoned and the later force
  // in the child must panic.
  LazyCell<int> bad([]() -> int { throw 2; });
  try {
    bad.force();
  } catch (int) {
  }
  EXPECT_TRUE(bad.is_poisoned());
  auto r = orva_test::run_in_child([&] { bad.force(); });
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("LazyCell instance has previously been poisoned\n"), std::string::npos)
      << orva_test::describe(r);
}

}  // namespace

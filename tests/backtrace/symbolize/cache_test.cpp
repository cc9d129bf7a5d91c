// The resolver's process-wide state, each case in a fresh process: the list
// of loaded objects is taken once (a library loaded later is never
// resolved), and four parsed mappings are kept in most-recently-used order.
#include <gtest/gtest.h>

#include <string>

#include <orva/backtrace/symbolize.hpp>

#include "backtrace/symbolize/objects.hpp"
#include "hosted/backtrace/symbolize/cache.hpp"

namespace {

using namespace symbolize_test;

// libcache1.so .. libcache5.so, each with one exported function.
void build_libraries(const TempDir& d) {
  for (int n = 1; n <= 5; ++n) {
    const std::string c = d / ("cache" + std::to_string(n) + ".c");
    write_file(c, "int demo_cache_fn" + std::to_string(n) + "(int x) { return x + " +
                      std::to_string(n) + "; }\n");
    auto r =
        sh("gcc -O1 -shared -fPIC -o " + d / ("libcache" + std::to_string(n) + ".so") + " " + c);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
}

orva_test::ChildResult run(std::vector<std::string> args) {
  orva_test::ChildSpec spec;
  spec.program = orva_test::program_path("symbolize_cache");
  spec.args = std::move(args);
  return orva_test::run_child(spec);
}

// A segment is found by its run-time start (stated address plus bias) and
// end (start plus length), both wrapping; the stated address is the
// run-time one minus the bias, wrapping too.
TEST(SymbolizeCache, FindingTheLibraryWraps) {
  using orva::backtrace::symbolize::Cache;
  Cache c;
  // A segment whose end wraps past the top holds nothing at or above its
  // start: the address goes to the next library that holds it.
  c.add_library(orva::Bytes("demo-wrapping", 13), 0x1000);
  c.add_segment(~orva::usize{0} - 0x1fff, 0x2000);  // starts at 2^64 - 0x1000, ends at 0x1000
  c.add_library(orva::Bytes("demo-top", 8), 0x10);
  c.add_segment(~orva::usize{0} - 0x100f, 0x800);  // 2^64 - 0x1000 ..
  // A bias that makes the start itself wrap to 0.
  c.add_library(orva::Bytes("demo-low", 8), 0x3000);
  c.add_segment(~orva::usize{0} - 0x2fff, 0x100);  // 0 .. 0x100

  orva::u64 stated = 0;
  auto lib = c.find_library(~orva::usize{0} - 0xfff, stated);
  ASSERT_TRUE(lib.is_some());
  EXPECT_EQ(*lib, 1u);
  EXPECT_EQ(stated, ~orva::u64{0} - 0x100f);
  lib = c.find_library(0x80, stated);
  ASSERT_TRUE(lib.is_some());
  EXPECT_EQ(*lib, 2u);
  EXPECT_EQ(stated, ~orva::u64{0} - 0x2fff + 0x80);
  EXPECT_TRUE(c.find_library(0x100, stated).is_none());
  EXPECT_TRUE(c.find_library(0x800, stated).is_none());
}

TEST(SymbolizeCache, LibraryLoadedAfterFirstResolutionIsNeverResolved) {
  TempDir d;
  build_libraries(d);
  auto late = run({"late", d.path});
  EXPECT_EQ(late.exit_code, 0) << orva_test::describe(late);
  EXPECT_EQ(late.out, "self probe_self\nlib1 nothing\n");
  auto early = run({"early", d.path});
  EXPECT_EQ(early.exit_code, 0) << orva_test::describe(early);
  EXPECT_EQ(early.out, "self probe_self\nlib1 demo_cache_fn1\n");
}

TEST(SymbolizeCache, FifthLibraryEvictsTheLeastRecentlyUsed) {
  TempDir d;
  build_libraries(d);
  // 1 2 3 4, then 1 again: 2 is now the least recently used and goes when
  // 5 arrives. Once the files are gone only cached mappings still answer.
  auto hit = run({"lru", d.path,
                  "12341"
                  "5"});
  EXPECT_EQ(hit.exit_code, 0) << orva_test::describe(hit);
  EXPECT_EQ(hit.out,
            "lib1 demo_cache_fn1\nlib2 demo_cache_fn2\nlib3 demo_cache_fn3\nlib4 demo_cache_fn4\n"
            "lib1 demo_cache_fn1\nlib5 demo_cache_fn5\n-- files removed\n"
            "lib1 demo_cache_fn1\nlib2 nothing\nlib3 demo_cache_fn3\nlib4 demo_cache_fn4\n"
            "lib5 demo_cache_fn5\n");
  // Without the second use of 1, it is 1 that goes.
  build_libraries(d);
  auto plain = run({"lru", d.path, "12345"});
  EXPECT_EQ(plain.exit_code, 0) << orva_test::describe(plain);
  EXPECT_EQ(plain.out,
            "lib1 demo_cache_fn1\nlib2 demo_cache_fn2\nlib3 demo_cache_fn3\nlib4 demo_cache_fn4\n"
            "lib5 demo_cache_fn5\n-- files removed\n"
            "lib1 nothing\nlib2 demo_cache_fn2\nlib3 demo_cache_fn3\nlib4 demo_cache_fn4\n"
            "lib5 demo_cache_fn5\n");
}

}  // namespace

// Formatting into new strings: results, the capacity estimate, and (in a
// child with its own allocation entry points) what is actually allocated and
// the panic of a formatting function that fails on a string.
#include <gtest/gtest.h>

#include <string>

#include <orva/fmt/format.hpp>

#include "support/child.hpp"
#include "support/panic_report.hpp"

namespace {

using orva::u8;
using orva::fmt::Arguments;
using orva::fmt::format::estimated_capacity;
using orva::fmt::format::format_inner;

std::string str(const orva::string::String& s) { return std::string(s.as_str()); }

TEST(FormatInner, Renders) {
  int v = -12;
  EXPECT_EQ(str(format_inner(ORVA_FORMAT_ARGS("plain"))), "plain");
  EXPECT_EQ(str(format_inner(ORVA_FORMAT_ARGS("v={:>5}|{:#x}", v, 255u))), "v=  -12|0xff");
  EXPECT_EQ(str(orva::fmt::to_string<"{}{}{}">(1, "-", U'\u00e9')), "1-\u00e9");
  // Long output grows past the estimate.
  EXPECT_EQ(str(format_inner(ORVA_FORMAT_ARGS("{:>300}", v))), std::string(297, ' ') + "-12");
}

TEST(FormatInner, CapacityEstimate) {
  int v = 1;
  struct Case {
    Arguments a;
    orva::usize want;
  };
  static const u8 empty[] = {0x00};
  static const u8 only_placeholder[] = {0xC0, 0x00};
  const Case cases[] = {
      {ORVA_FORMAT_ARGS("hello"), 5},
      {ORVA_FORMAT_ARGS(""), 0},
      {Arguments::from_template(empty, nullptr), 0},
      {Arguments::from_template(only_placeholder, nullptr), 0},
      {ORVA_FORMAT_ARGS("{}abcdefghijklmno", v), 0},
      {ORVA_FORMAT_ARGS("{}abcdefghijklmnop", v), 32},
      {ORVA_FORMAT_ARGS("ab{}", v), 4},
      {ORVA_FORMAT_ARGS("a{}bcdefghijklmno", v), 30},
      {ORVA_FORMAT_ARGS("{:>8}{:#x}xyz", v, v), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(estimated_capacity(c.a), c.want);
  // A long literal counts with its full length.
  std::vector<u8> t = {0xC0, 0x80, 0x2C, 0x01};
  t.resize(t.size() + 300, 'q');
  t.push_back(0);
  EXPECT_EQ(estimated_capacity(Arguments::from_template(t.data(), nullptr)), 600u);
  // An empty long literal adds no text: a placeholder after it still starts
  // the output; after a one-byte long literal it does not.
  static const u8 empty_long_first[] = {0x80, 0, 0, 0xC0, 3, 'a', 'b', 'c', 0x00};
  static const u8 long_first[] = {0x80, 1, 0, 'z', 0xC0, 3, 'a', 'b', 'c', 0x00};
  static const u8 empty_long_only[] = {0x80, 0, 0, 0x00};
  EXPECT_EQ(estimated_capacity(Arguments::from_template(empty_long_first, nullptr)), 0u);
  EXPECT_EQ(estimated_capacity(Arguments::from_template(long_first, nullptr)), 8u);
  EXPECT_EQ(estimated_capacity(Arguments::from_template(empty_long_only, nullptr)), 0u);
}

TEST(FormatInner, AllocatesTheEstimateAndReleasesOnPanic) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the child replaces the allocation entry points";
#endif
  auto r = orva_test::run_child({.program = orva_test::program_path("fmt_alloc_trace")});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out,
            "string form: alloc(5) cap=5 [hello]\n"
            "empty: cap=0 []\n"
            "empty template: cap=0 []\n"
            "lead 15: alloc(8) realloc(8->16) cap=16 [7abcdefghijklmno]\n"
            "lead 16: alloc(32) cap=32 [7abcdefghijklmnop]\n"
            "literal first: alloc(4) cap=4 [ab7]\n"
            // The padding arrives as one piece: one growth to the length it needs.
            "grows: alloc(2) realloc(2->21) cap=21 [x                   7]\n"
            "caught=1 leaked=0\n");
  auto report = orva_test::parse_panic_report(r.err);
  EXPECT_TRUE(report.whole) << r.err;
  EXPECT_EQ(report.thread, "main");
  EXPECT_EQ(report.message,
            "a formatting trait implementation returned an error when the underlying stream did "
            "not: Error");
}

}  // namespace

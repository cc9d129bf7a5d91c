// The allocation entry points seen from outside: which C allocator call each
// request reaches, the failure paths and the out-of-memory report.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/child.hpp"

using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::program_path;
using orva_test::run_child;

namespace {

// Builds the spec for one run of alloc_probe with the fault preload on. The tests set the
// environment afterwards by assigning spec.env, which replaces the whole list. Tests that don't
// need the preload build a ChildSpec directly.
ChildSpec probe(const char* action) {
  ChildSpec spec{.program = program_path("alloc_probe"), .args = {action}};
  spec.fault_preload = true;
  return spec;
}

// The trace lines between marker `from` and the next marker line (a marker
// has no space; every trace line does), with free lines dropped.
std::vector<std::string> calls_after(const std::string& err, const std::string& from) {
  std::vector<std::string> out;
  // The added newline lets a marker on the very first line match too, while only whole lines
  // count: "4/8" is not found inside "24/8".
  const std::string text = "\n" + err;
  size_t p = text.find("\n" + from + "\n");
  // A missing marker gives a one-element result naming it, so a comparison fails with a readable
  // reason instead of looking like an empty trace.
  if (p == std::string::npos) return {"<no marker " + from + ">"};
  // Skips the marker and the newline on each side of it: 6 characters for "24/8".
  p += from.size() + 2;
  while (p < text.size()) {
    size_t e = text.find('\n', p);
    std::string line = text.substr(p, e - p);
    // On a last line without a newline, e is npos and p wraps to 0. The next pass then reads the
    // empty line made by the added newline and stops there.
    p = e + 1;
    // A bare "free" has no space either, so it must be excluded here or it would end the section
    // like a marker.
    if (line.find(' ') == std::string::npos && line != "free") break;
    if (line != "free") out.push_back(line);
  }
  return out;
}

}  // namespace

TEST(Allocation, SmallRequestsUseMallocAndOthersPosixMemalign) {
#ifdef ORVA_SANITIZED
  // GTEST_SKIP returns from the test body, so the rest is compiled in a sanitizer build but does
  // not run.
  GTEST_SKIP() << "the interposer replaces malloc, which the sanitizer runtime owns";
#endif
  auto spec = probe("paths");
  // The trace goes to descriptor 2, so calls and markers share r.err in the order they were
  // written.
  spec.env = {{"ORVA_FAULT_TRACE_FD", "2"}};
  auto r = run_child(spec);
  ASSERT_EQ(r.exit_code, 0) << describe(r);
  using V = std::vector<std::string>;
  // align <= 16 and align <= size: the plain C allocator. The minimum
  // alignment handed to posix_memalign is the pointer size.
  EXPECT_EQ(calls_after(r.err, "24/8"), V{"malloc 24"});
  // Markers read size/alignment, while the trace shows posix_memalign's own order, alignment
  // first. Here 32 is above 16; in 4/8 and 8/16 the alignment exceeds the size.
  EXPECT_EQ(calls_after(r.err, "24/32"), V{"posix_memalign 32 24"});
  EXPECT_EQ(calls_after(r.err, "4/8"), V{"posix_memalign 8 4"});
  EXPECT_EQ(calls_after(r.err, "16/16"), V{"malloc 16"});
  EXPECT_EQ(calls_after(r.err, "8/16"), V{"posix_memalign 16 8"});
  // Zeroed requests: calloc for the small ones, aligned memory then cleared
  // for the rest (the probe checks the bytes).
  auto z = r.err.substr(r.err.find("24/8\n"));
  EXPECT_EQ(calls_after(z, "zeroed"), V{"calloc 24 1"});
  // The "zeroed" marker repeats and calls_after takes the first match, so the text is cut forward
  // to the 24/32 section before searching again.
  z = z.substr(z.find("24/32\n"));
  EXPECT_EQ(calls_after(z, "zeroed"), V{"posix_memalign 32 24"});
}

TEST(Allocation, AlignedReallocCopiesAndAFailureKeepsTheOldBlock) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the interposer replaces malloc, which the sanitizer runtime owns";
#endif
  auto spec = probe("realloc");
  // The limit of 200 lies between the two requests: growing to 128 bytes succeeds and growing to
  // 256 fails.
  spec.env = {{"ORVA_FAULT_TRACE_FD", "2"}, {"ORVA_FAULT_ALLOC_FAIL_MIN", "200"}};
  auto r = run_child(spec);
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  // New aligned memory, never realloc (which would lose the alignment).
  EXPECT_EQ(calls_after(r.err, "grow"), std::vector<std::string>{"posix_memalign 64 128"});
  // calls_after drops the free lines, so the release and its place before "grown" are checked in
  // the raw text.
  EXPECT_NE(r.err.find("posix_memalign 64 128\nfree\ngrown\n"), std::string::npos)
      << "old block freed after the copy\n"
      << r.err;
  EXPECT_EQ(calls_after(r.err, "fail"), std::vector<std::string>{"posix_memalign 64 256"});
  // The two lines must be adjacent; a free of the old block between them would break the match.
  EXPECT_NE(r.err.find("posix_memalign 64 256\nfailed\n"), std::string::npos)
      << "nothing freed on failure\n"
      << r.err;
}

TEST(Allocation, OutOfMemoryReportsAndAborts) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the interposer replaces malloc, which the sanitizer runtime owns";
#endif
  auto spec = probe("oom");
  spec.env = {{"ORVA_FAULT_ALLOC_FAIL_MIN", "1048576"}};
  // A value inherited from the environment of the test run could otherwise change the report,
  // which is compared in full below.
  spec.unset_env = {"ZELK_BACKTRACE"};
  auto r = run_child(spec);
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "memory allocation of 1048576 bytes failed\n"
            "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n");
}

// With a backtrace requested the note is left out (the listing takes its
// place); "0" asks for none.
TEST(Allocation, OutOfMemoryReportFollowsTheBacktraceStyle) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the interposer replaces malloc, which the sanitizer runtime owns";
#endif
  struct Case {
    const char* value;
    // Whether the hint about the variable is expected in the report.
    bool note;
  } cases[] = {{"0", true}, {"1", false}, {"full", false}};
  for (auto& c : cases) {
    auto spec = probe("oom");
    spec.env = {{"ORVA_FAULT_ALLOC_FAIL_MIN", "1048576"}, {"ZELK_BACKTRACE", c.value}};
    auto r = run_child(spec);
    EXPECT_EQ(r.signal, SIGABRT) << describe(r);
    const std::string head = "memory allocation of 1048576 bytes failed\n";
    // Only the first line is compared exactly, because a backtrace listing may follow it.
    EXPECT_EQ(r.err.substr(0, head.size()), head) << c.value;
    EXPECT_EQ(r.err.find("note: run with") != std::string::npos, c.note) << c.value << "\n"
                                                                         << r.err;
  }
}

TEST(Allocation, ASecondFailureSkipsTheBacktrace) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the interposer replaces malloc, which the sanitizer runtime owns";
#endif
  auto spec = probe("oom_twice");
  spec.env = {{"ORVA_FAULT_ALLOC_FAIL_MIN", "1048576"}};
  spec.unset_env = {"ZELK_BACKTRACE"};
  auto r = run_child(spec);
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  // The full match also fixes the order: the note belongs to the first report, and the second has
  // the skip message in its place.
  EXPECT_EQ(r.err,
            "memory allocation of 100 bytes failed\n"
            "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n"
            "memory allocation of 1048576 bytes failed\n"
            "skipping backtrace printing to avoid potential recursion\n");
}

TEST(Allocation, InfallibleOverflowPanicsWithCapacityOverflow) {
  // Runs without the preload, so this test needs no sanitizer skip.
  auto r = run_child(ChildSpec{.program = program_path("alloc_probe"), .args = {"overflow"}});
  EXPECT_NE(r.err.find("capacity overflow\n"), std::string::npos) << describe(r);
  EXPECT_NE(r.exit_code, 10) << describe(r);
}

TEST(Allocation, AProgramsOwnEntryPointsReceiveTheLibrarysAllocations) {
  auto r = run_child(ChildSpec{.program = program_path("own_alloc")});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  // 0 -> 8 allocates, 8 -> 16 -> 32 reallocate, then one release.
  EXPECT_EQ(r.out, "alloc=1 realloc=2 dealloc=1\n");
}

TEST(Arguments, ReachAProgramThatOnlyLoadsTheLibrary) {
  auto r = run_child(
      ChildSpec{.program = program_path("dlopen_args_nolib"), .args = {ORVA_LIB_FILE, "x", "y z"}});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  // argc counts the program name and three arguments. The brackets show that "y z" arrived as one
  // argument.
  EXPECT_EQ(r.out, std::string("argc=4 same_argv=1 [") + ORVA_LIB_FILE + "] [x] [y z]\n");
}

TEST(Allocation, OutOfMemoryWithBacktracesRequestedPrintsNoNote) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the interposer replaces malloc, which the sanitizer runtime owns";
#endif
  // Each run ends in an abort, so every style needs its own child.
  for (const char* style : {"1", "full"}) {
    auto spec = probe("oom");
    spec.env = {{"ORVA_FAULT_ALLOC_FAIL_MIN", "1048576"}, {"ZELK_BACKTRACE", style}};
    auto r = run_child(spec);
    EXPECT_EQ(r.signal, SIGABRT) << describe(r);
    // rfind with position 0 can match only at the start, so nothing may be printed before the
    // report.
    EXPECT_EQ(r.err.rfind("memory allocation of 1048576 bytes failed\n", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("note: run with"), std::string::npos) << r.err;
  }
}

// The standard streams and print entry points, seen from outside.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/child.hpp"

using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::program_path;
using orva_test::run_child;

namespace {

orva_test::ChildResult probe(const char* action, ChildSpec spec = {}) {
  spec.program = program_path("stdio_probe");
  spec.args = {action};
  return run_child(spec);
}

// The probe under the fault interposer, with its variables.
orva_test::ChildResult interposed_probe(const char* action,
                                        std::vector<std::pair<std::string, std::string>> env) {
  ChildSpec spec;
  spec.fault_preload = true;
  spec.env = std::move(env);
  return probe(action, spec);
}

}  // namespace

TEST(Stdio, LinesLeaveWhenCompleteAndThePartialOneAtExit) {
  // stderr's raw marker lands after "one 1\n" (a completed line, written at
  // once) but before "two 2 three\n", which waited for its line feed.
  auto r = probe("print");
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "one 1\ntwo 2 three\npartial");
  EXPECT_EQ(r.err, "[between]\n");
}

TEST(Stdio, AClosedStdoutIsABottomlessSink) {
  ChildSpec spec;
  spec.close_fds = {1};
  auto r = probe("closed_out", spec);
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.err, "flush ok\n");
}

TEST(Stdio, AClosedStdinIsEmpty) {
  ChildSpec spec;
  spec.close_fds = {0};
  auto r = probe("closed_in", spec);
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.err, "read_line=0 exact_kind=UnexpectedEof\n");
}

TEST(Stdio, LinesOfStandardInput) {
  ChildSpec spec;
  spec.stdin_data = "alpha\nbeta\n" + std::string(10000, 'x') + "\nlast without newline";
  auto r = probe("lines", spec);
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "1:alpha\n2:beta\n3:" + std::string(10000, 'x') + "\n4:last without newline" +
                       "total 4\n");
}

TEST(Stdio, CaptureTakesThisThreadsPrintsOnly) {
  auto r = probe("capture");
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out,
            "from the other thread\n"
            "previous=false returned_same=true\n"
            "sink=[captured text\ncaptured error\n]\n");
  EXPECT_EQ(r.err, "");
}

TEST(Stdio, PrintsFromInsideACapturedFormatGoToTheRealStream) {
  auto r = probe("nested");
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "nested\nsink=[value=outer\n]\n");
}

// A print made by a formatting function while its own print is on the way to
// standard output lands between the text before and after it, with the
// writes the line writer makes for that order: "aB1\n" as one completed line,
// then "bc2\n".
TEST(Stdio, APrintFromInsideAPrintKeepsTheOrder) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the interposer replaces malloc, which the sanitizer runtime owns";
#endif
  auto r = interposed_probe("nested_stdout", {{"ORVA_FAULT_RW_TRACE", "1"}});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "aB1\nbc2\n");
  EXPECT_EQ(r.err, "write 1 4\nwrite 1 4\n");
}

TEST(Stdio, TextPrintedBeforeAPanicInThePrintStays) {
  auto r = probe("panic_in_print");
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "xy\n");
  EXPECT_NE(r.err.find("no text"), std::string::npos) << describe(r);
}

TEST(Stdio, AfterTheShutdownStepPrintsAreUnbuffered) {
  auto r = probe("unbuffered");
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(r.out, "xy");
}

TEST(Stdio, AbortLosesBufferedOutputAndExitKeepsIt) {
  auto a = probe("abort");
  EXPECT_EQ(a.signal, SIGABRT) << describe(a);
  EXPECT_EQ(a.out, "");
  auto e = probe("exit");
  EXPECT_EQ(e.exit_code, 3) << describe(e);
  EXPECT_EQ(e.out, "kept");
}

TEST(Stdio, TakeFdFlushesThenRedirectsToTheNullDevice) {
  auto r = probe("take_fd");
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "buffered direct fd>=3:1\n");
}

TEST(Stdio, AWriteErrorPanicsWithTheStreamsLabel) {
  auto r = probe("broken_pipe");
  EXPECT_NE(r.exit_code, 6) << describe(r);
  EXPECT_NE(r.err.find("failed printing to stdout: Broken pipe (os error 32)"), std::string::npos)
      << describe(r);
}

TEST(Stdio, StderrIsUnbuffered) {
  auto r = probe("stderr");
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.err, "no newline|raw\n");
}

TEST(Stdio, ACompletedLineLeavesInOneWrite) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the interposer replaces malloc, which the sanitizer runtime owns";
#endif
  auto r = interposed_probe("print", {{"ORVA_FAULT_RW_TRACE", "1"}});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  // "one 1\n" alone; "two 2 " waits and leaves with "three\n" in one write;
  // "partial" is written by the shutdown step.
  EXPECT_EQ(r.err, "write 1 6\n[between]\nwrite 1 12\nwrite 1 7\n");
}

TEST(Stdio, ShortAndInterruptedWritesLoseAndRepeatNothing) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the interposer replaces malloc, which the sanitizer runtime owns";
#endif
  // The trace shows each write's requested length: a short write is followed
  // by one for the rest, an interrupted one is repeated whole.
  struct Case {
    const char* mode;
    const char* trace;
  } cases[] = {
      {"short:1",
       "write 1 6\nwrite 1 5\nwrite 1 4\nwrite 1 3\nwrite 1 2\nwrite 1 1\n[between]\n"
       "write 1 12\nwrite 1 11\nwrite 1 10\nwrite 1 9\nwrite 1 8\nwrite 1 7\nwrite 1 6\n"
       "write 1 5\nwrite 1 4\nwrite 1 3\nwrite 1 2\nwrite 1 1\n"
       "write 1 7\nwrite 1 6\nwrite 1 5\nwrite 1 4\nwrite 1 3\nwrite 1 2\nwrite 1 1\n"},
      {"eintr:1",
       "write 1 6\nwrite 1 6\n[between]\nwrite 1 12\nwrite 1 12\nwrite 1 7\nwrite 1 7\n"},
  };
  for (const Case& c : cases) {
    auto r =
        interposed_probe("print", {{"ORVA_FAULT_RW_TRACE", "1"}, {"ORVA_FAULT_WRITE", c.mode}});
    EXPECT_EQ(r.exit_code, 0) << c.mode << describe(r);
    EXPECT_EQ(r.out, "one 1\ntwo 2 three\npartial") << c.mode;
    EXPECT_EQ(r.err, c.trace) << c.mode;
  }
  // Standard error writes each piece itself, through the same loop.
  for (const char* mode : {"short:2", "eintr:2"}) {
    auto r = interposed_probe("eprint", {{"ORVA_FAULT_WRITE", mode}});
    EXPECT_EQ(r.exit_code, 0) << mode << describe(r);
    EXPECT_EQ(r.err, "a 12 b\n") << mode;
  }
}

TEST(Stdio, MessagesFromManyThreadsNeverInterleave) {
  auto r = probe("threads");
  ASSERT_EQ(r.exit_code, 0) << describe(r);
  std::map<std::string, int> next;
  size_t lines = 0, p = 0;
  while (p < r.out.size()) {
    size_t e = r.out.find('\n', p);
    ASSERT_NE(e, std::string::npos);
    std::string line = r.out.substr(p, e - p);
    p = e + 1;
    size_t d1 = line.find('-'), d2 = line.rfind('-');
    ASSERT_TRUE(d1 != std::string::npos && d2 != d1) << line;
    std::string id = line.substr(0, d1);
    EXPECT_EQ(id, line.substr(d2 + 1)) << line;
    // Each thread's own lines stay in order.
    EXPECT_EQ(std::stoi(line.substr(d1 + 1, d2 - d1 - 1)), next[id]++) << line;
    ++lines;
  }
  EXPECT_EQ(lines, 8u * 500u);
}

TEST(Stdio, ReadingTextThatIsNotUtf8) {
  ChildSpec spec;
  spec.stdin_data = "ok\n\xff\xfe\nrest";
  auto r = probe("bad_line", spec);
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  // The invalid line is consumed but kept out of the string.
  EXPECT_EQ(r.out, "ok[ok\n] InvalidData[] ok[pre:rest]\n");
  ChildSpec all;
  all.stdin_data = "abc\xff";
  r = probe("bad_all", all);
  EXPECT_EQ(r.out, "InvalidData [kept]\n");
}

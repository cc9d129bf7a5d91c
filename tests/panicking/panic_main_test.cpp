// Panics that leave a program's main, seen from outside: exit status and the
// exact standard error.
#include <gtest/gtest.h>

#include <csignal>

#include "panicking/report_text.hpp"
#include "support/child.hpp"

using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::mask_tid;
using orva_test::program_path;
using orva_test::run_child;

namespace {

// Runs small helper programs as child processes and compares how they end, by exit code or by
// signal, and what they wrote to standard error with complete expected texts. Most tests go
// through run_mode, which passes one mode word to panic_main and by default removes
// ZELK_BACKTRACE, so a value in the developer's environment cannot change the expected note. Tests
// that need another program or fault injection fill in a ChildSpec themselves. Each run is a fresh
// process, so the once-per-process note starts anew, and mask_tid makes reports comparable where
// the thread id varies.
orva_test::ChildResult run_mode(const std::string& mode,
                                std::vector<std::pair<std::string, std::string>> env = {},
                                std::vector<std::string> unset = {"ZELK_BACKTRACE"}) {
  return run_child(ChildSpec{
      .program = program_path("panic_main"), .args = {mode}, .env = env, .unset_env = unset});
}

// The main thread's kernel id is the process id, which the program prints.
std::string expect_tid(const orva_test::ChildResult& r) {
  auto p = r.out.find("pid=");
  // For output "pid=123\n", p is 0 and the newline is at 7, so 7 - 0 - 4 = 3 characters are taken:
  // "123". Without the marker the result is "?", which makes the caller's comparison fail with a
  // readable difference instead of an exception from substr.
  return p == std::string::npos ? "?" : r.out.substr(p + 4, r.out.find('\n', p) - p - 4);
}

TEST(PanicInMain, ReportThenExitStatus101) {
  auto r = run_mode("plain");
  EXPECT_EQ(r.exit_code, 101) << describe(r);
  // The id is left unmasked here, so this also checks that the number in parentheses is the real
  // one.
  EXPECT_EQ(r.err,
            "\nthread 'main' (" + expect_tid(r) +
                ") panicked at src/main.zk:2:5:\nboom\n"
                "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n");
}

// The first panic is caught and the second ends the program; only the first report carries the
// note.
TEST(PanicInMain, CaughtPanicAndTheNoteOncePerProcess) {
  auto r = run_mode("twice");
  EXPECT_EQ(r.exit_code, 101) << describe(r);
  EXPECT_EQ(mask_tid(r.err),
            "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nfirst\n"
            "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n"
            "caught\n"
            "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nsecond\n");
}

TEST(PanicInMain, ResumedPayloadRunsNoHook) {
  auto r = run_mode("resume_int");
  EXPECT_EQ(r.exit_code, 101) << describe(r);
  // Status 101 with no output shows that the exit code does not depend on a report having been
  // printed.
  EXPECT_EQ(r.err, "");
}

// The only report comes from the destructor, and the process dies by signal instead of exiting
// with 101.
TEST(PanicInMain, PayloadWhoseDestructorPanics) {
  auto r = run_mode("bomb");
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(mask_tid(r.err),
            "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nbomb went off\n"
            "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n"
            "fatal runtime error: drop of the panic payload panicked, aborting\n");
}

// Here the payload's own panic is reported first, as "Box<dyn Any>", so the destructor's report is
// the second one and has no note.
TEST(PanicInMain, ReportedPayloadWhoseDestructorPanics) {
  auto r = run_mode("bomb_reported");
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(mask_tid(r.err),
            "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nBox<dyn Any>\n"
            "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n"
            "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nbomb went off\n"
            "fatal runtime error: drop of the panic payload panicked, aborting\n");
}

TEST(PanicInMain, ThreadWithoutCatchingFrame) {
  auto r = run_mode("no_catch");
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(mask_tid(r.err),
            "\nthread '<unnamed>' (TID) panicked at src/main.zk:2:5:\nno catching frame\n"
            "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n"
            "fatal runtime error: failed to initiate panic, error 5, aborting\n");
}

// A status other than 0 and 101 shows that main's own return value reaches the parent.
TEST(PanicInMain, ReturnWithoutPanic) {
  auto r = run_mode("return");
  EXPECT_EQ(r.exit_code, 3) << describe(r);
  EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

// A panic during start-up (here: an invalid SIGPIPE choice) is reported, then
// caught by the runtime entry, which ends the process.
TEST(PanicInStartUp, IsReportedThenFatal) {
  auto r = run_child(ChildSpec{.program = program_path("rt_probe"),
                               .args = {"sigpipe"},
                               .env = {{"ORVA_TEST_SIGPIPE", "7"}},
                               .unset_env = {"ZELK_BACKTRACE"}});
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(r.out, "");
  std::string err = mask_tid(r.err);
  // The source location between head and tail is left out of the comparison, so only the fixed
  // text on either side is pinned.
  const std::string head = "\nthread 'main' (TID) panicked at ";
  const std::string tail =
      ":\ninternal error: entered unreachable code\n"
      "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n"
      "fatal runtime error: initialization or cleanup bug, aborting\n";
  EXPECT_EQ(err.substr(0, head.size()), head) << err;
  // Must stop the test on failure: the subtraction below is unsigned and would wrap for a shorter
  // err, making substr throw.
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
}

}  // namespace

namespace {

// The exception object cannot be allocated: the allocation-failure path ends
// the process after the panic's own report.
TEST(PanicInMain, NoMemoryForTheExceptionObject) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the interposer replaces malloc, which the sanitizer runtime owns";
#endif
  auto r = run_child(ChildSpec{.program = program_path("panic_main"),
                               .args = {"plain"},
                               .env = {{"ORVA_FAULT_ALLOC_FAIL_MIN", "56"}},
                               .unset_env = {"ZELK_BACKTRACE"},
                               .fault_preload = true});
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  // The note appears twice: once after the panic's report and once after the allocation failure's
  // own message, so the once-per-process rule of panic reports does not cover the latter.
  EXPECT_EQ(mask_tid(r.err),
            "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nboom\n"
            "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n"
            "memory allocation of 56 bytes failed\n"
            "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n");
}

}  // namespace

namespace {

// The raw writes of the two refusals finish their line whatever the
// descriptor does: short writes continue, EINTR is retried.
TEST(ForeignExceptions, RefusalsWithShortAndInterruptedWrites) {
  struct Case {
    const char* mode;
    std::string tail;
  } cases[] = {
      {"cxx_throw", "fatal runtime error: Zelk cannot catch foreign exceptions, aborting\n"},
      {"cxx_catch_all", "fatal runtime error: Zelk panics must be rethrown, aborting\n"},
  };
  // Two modes times three write behaviours give six child runs; the expected text is the same for
  // all three behaviours of a mode.
  for (auto& c : cases)
    for (const char* write_mode : {"", "short:2", "eintr:2"}) {
      ChildSpec spec{
          .program = program_path("panic_main"), .args = {c.mode}, .unset_env = {"ZELK_BACKTRACE"}};
      // The preload is switched on only together with a fault setting, so the remaining case
      // exercises ordinary writes.
      if (*write_mode) {
        spec.env = {{"ORVA_FAULT_WRITE", write_mode}};
        spec.fault_preload = true;
      }
      auto r = run_child(spec);
      EXPECT_EQ(r.signal, SIGABRT) << c.mode << " " << write_mode << "\n" << describe(r);
      std::string err = mask_tid(r.err);
      // The conversion to std::string compares the characters; comparing two const char* would
      // compare addresses. This mode prints the refusal alone, while the other one first reports a
      // Zelk panic.
      if (std::string(c.mode) == "cxx_throw") {
        EXPECT_EQ(err, c.tail) << write_mode;
      } else {
        EXPECT_EQ(err, "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nswallowed\n" +
                           std::string("note: run with `ZELK_BACKTRACE=1` environment variable to "
                                       "display a backtrace\n") +
                           c.tail)
            << write_mode;
      }
    }
}

}  // namespace

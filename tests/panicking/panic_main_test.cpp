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

orva_test::ChildResult run_mode(const std::string& mode, std::vector<std::pair<std::string, std::string>> env = {},
                                std::vector<std::string> unset = {"ZELK_BACKTRACE"}) {
  return run_child(ChildSpec{.program = program_path("panic_main"), .args = {mode}, .env = env, .unset_env = unset});
}

// The main thread's kernel id is the process id, which the program prints.
std::string expect_tid(const orva_test::ChildResult& r) {
  auto p = r.out.find("pid=");
  return p == std::string::npos ? "?" : r.out.substr(p + 4, r.out.find('\n', p) - p - 4);
}

TEST(PanicInMain, ReportThenExitStatus101) {
  auto r = run_mode("plain");
  EXPECT_EQ(r.exit_code, 101) << describe(r);
  EXPECT_EQ(r.err, "\nthread 'main' (" + expect_tid(r) +
                       ") panicked at src/main.zk:2:5:\nboom\n"
                       "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n");
}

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
  EXPECT_EQ(r.err, "");
}

TEST(PanicInMain, PayloadWhoseDestructorPanics) {
  auto r = run_mode("bomb");
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(mask_tid(r.err),
            "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nbomb went off\n"
            "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n"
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

TEST(PanicInMain, ReturnWithoutPanic) {
  auto r = run_mode("return");
  EXPECT_EQ(r.exit_code, 3) << describe(r);
  EXPECT_EQ(r.err, "");
}

}  // namespace

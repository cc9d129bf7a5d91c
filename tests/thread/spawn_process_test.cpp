// Native threads as a whole process sees them: kernel thread names, stack
// sizes against the C library's own, panic reports, and the failure paths of
// creation and joining reached through the fault interposer.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include "support/child.hpp"

using orva_test::ChildResult;
using orva_test::ChildSpec;

namespace {

// Runs spawn_probe once, with args choosing the scenario. The ORVA_FAULT_ variables are for the
// interposer, so a test that sets them also passes fault = true.
ChildResult probe(std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env = {}, bool fault = false) {
  ChildSpec spec;
  spec.program = orva_test::program_path("spawn_probe");
  spec.args = std::move(args);
  spec.env = std::move(env);
  spec.fault_preload = fault;
  // An inherited ZELK_BACKTRACE could change the panic reports, and the tests compare those down
  // to the closing note that suggests setting the variable.
  spec.unset_env = {"ZELK_BACKTRACE"};
  return orva_test::run_child(spec);
}

// The probe prints names as hex, two digits a byte, so a cut inside a character stays visible. The
// 20-byte name loses its last 5 bytes, the 15-byte one is kept whole, and the 16-byte one made of
// two-byte characters ends in a lone c3. An empty name is set as empty, which differs from having
// no name.
TEST(SpawnProcess, KernelNameIsTheFirstFifteenBytesOfTheHandleName) {
  ChildResult r = probe({"names"});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  // An unnamed thread keeps what the kernel gave it: its creator's name.
  EXPECT_EQ(r.out,
            "main=spawn_probe\n"
            "named 6162636465666768696a6b6c6d6e6f7071727374 -> 6162636465666768696a6b6c6d6e6f\n"
            "named 6669667465656e2d62797465732d78 -> 6669667465656e2d62797465732d78\n"
            "named 7369787465656e2d62797465732d7879 -> 7369787465656e2d62797465732d78\n"
            "named c3a9c3a9c3a9c3a9c3a9c3a9c3a9c3a9 -> c3a9c3a9c3a9c3a9c3a9c3a9c3a9c3\n"
            "named  -> \n"
            "named 77 -> 77\n"
            "unnamed -> spawn_probe\n");
  EXPECT_EQ(r.err, "");
}

TEST(SpawnProcess, UnnamedHandleOfTheMainThreadIdentityIsNamedMain) {
  ChildResult r = probe({"main_handle"});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "main-id handle -> main\n");
}

// The requests cover zero, a single byte, whole multiples of 4096 and two sizes that are not:
// 100000 and 3145733 (3 MiB and 5 bytes). The last line covers a spawn without a request, where
// the cached default is 2 MiB.
TEST(SpawnProcess, StackSizesMatchWhatTheCLibraryGivesForTheSameAttribute) {
  ChildResult r = probe({"stacks"});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out,
            "req=0 same=1\nreq=1 same=1\nreq=65536 same=1\nreq=100000 same=1\nreq=1048576 same=1\n"
            "req=3145733 same=1\ndefault same=1 min_cached=2097152\n");
}

// One row of the table below. env must not be empty: the loop reads its first pair to decide which
// minimum the probe should print.
struct StackCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> env;
  std::string request;
  std::string out_suffix;  // after the "min=" line
  // All of stderr, one line for each attempt to set the size, so it fixes both the number of
  // attempts and their order.
  std::string trace;
};

TEST(SpawnProcess, StackSizeRules) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the fault interposer cannot be preloaded ahead of the sanitizer runtime";
#endif
  // Hiding this symbol from dlsym makes the probe print min=0 and the library fall back to a
  // minimum of 16384.
  const std::string pgm = "__pthread_get_minstack";
  // The C library's minimum, as the probe computes it itself.
  ChildResult base = probe({"stack_request", "0"}, {{"ORVA_FAULT_STACKSIZE_TRACE", "1"}}, true);
  ASSERT_EQ(base.exit_code, 0) << orva_test::describe(base);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(base.out, m, std::regex("^min=([0-9]+)\n")));
  const std::string min = m[1];
  // A real minimum has to be found here, otherwise the fallback rows below would test nothing
  // different.
  ASSERT_NE(min, "0");
  // The request of 0 was raised to the minimum before the call, so the only size traced is the one
  // the probe printed.
  EXPECT_EQ(base.err, "setstacksize " + min + "\n");

  // With 4096-byte pages, 100000 is 24 pages (98304) and a part, so the retry asks for 25 pages,
  // 102400. The last row refuses that size too, and the error is returned instead of a third
  // attempt.
  const StackCase cases[] = {
      {"fallback minimum without __pthread_get_minstack",
       {{"ORVA_FAULT_DLSYM_NULL", pgm}},
       "0",
       "ok stack=16384\n",
       "setstacksize 16384\n"},
      {"request above the fallback minimum",
       {{"ORVA_FAULT_DLSYM_NULL", pgm}},
       "65536",
       "ok stack=65536\n",
       "setstacksize 65536\n"},
      {"EINVAL for a partial page: retried rounded up",
       {{"ORVA_FAULT_SETSTACKSIZE", "22:unaligned"}},
       "100000",
       "ok stack=102400\n",
       "setstacksize 100000\nsetstacksize 102400\n"},
      {"EINVAL twice: invalid stack size",
       {{"ORVA_FAULT_SETSTACKSIZE", "22"}},
       "100000",
       "error kind=20 text=invalid stack size\n",
       "setstacksize 100000\nsetstacksize 102400\n"},
  };
  for (const StackCase& c : cases) {
    auto env = c.env;
    env.push_back({"ORVA_FAULT_STACKSIZE_TRACE", "1"});
    ChildResult r = probe({"stack_request", c.request}, env, true);
    ASSERT_EQ(r.exit_code, 0) << c.what << "\n" << orva_test::describe(r);
    // Only the first pair is looked at, so a row that hides the symbol must list that variable
    // first.
    std::string expect_min = c.env[0].first == "ORVA_FAULT_DLSYM_NULL" ? "0" : min;
    EXPECT_EQ(r.out, "min=" + expect_min + "\n" + c.out_suffix) << c.what;
    EXPECT_EQ(r.err, c.trace) << c.what;
  }
}

// 22 (EINVAL) is the one failure that leads to a retry. Any other code, here 95, reaches the
// assertion as its left side and ends the probe with the panic status 101.
TEST(SpawnProcess, StackSizeRejectedWithAnotherErrorIsAnAssertionPanic) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the fault interposer cannot be preloaded ahead of the sanitizer runtime";
#endif
  ChildResult r = probe({"stack_request", "100000"}, {{"ORVA_FAULT_SETSTACKSIZE", "95"}}, true);
  EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
  // regex_match must cover the whole of stderr, so a second report or a stray line fails the test.
  // Only the thread id, the directory and the position in the source are left open.
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("\nthread 'main' \\([0-9]+\\) panicked at [^\n]*/sys/thread/unix\\.cpp:"
                        "[0-9]+:[0-9]+:\nassertion `left == right` failed\n  left: 95\n "
                        "right: 22\nnote: run with `ZELK_BACKTRACE=1` environment "
                        "variable to display a backtrace\n")))
      << r.err;
}

// When no thread starts, nobody else will release the callable, so the creator must destroy it:
// exactly one drop and no call. Code 11 is EAGAIN, whose text appears in the error.
TEST(SpawnProcess, FailedCreationDestroysTheCallableUncalled) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the fault interposer cannot be preloaded ahead of the sanitizer runtime";
#endif
  ChildResult r = probe({"create_fails"}, {{"ORVA_FAULT_PTHREAD_CREATE", "11"}}, true);
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out,
            "error os=11 text=Resource temporarily unavailable (os error 11) calls=0 drops=1\n");
}

// The join error is not handed back to the caller as a result: code 3 (ESRCH) becomes a panic on
// the joining thread, here main, hence status 101.
TEST(SpawnProcess, FailedJoinPanics) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the fault interposer cannot be preloaded ahead of the sanitizer runtime";
#endif
  ChildResult r = probe({"join_fails"}, {{"ORVA_FAULT_PTHREAD_JOIN", "3"}}, true);
  EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("\nthread 'main' \\([0-9]+\\) panicked at [^\n]*/sys/thread/unix\\.cpp:"
                        "[0-9]+:[0-9]+:\nfailed to join thread: No such process \\(os "
                        "error 3\\)\nnote: [^\n]*\n")))
      << r.err;
}

// The probe exits with 0 because the panic stays inside its thread and comes back through the
// join. It prints the thread id and location on stdout, and the expected stderr is built from
// them, so the report must match exactly.
TEST(SpawnProcess, PanicInAThreadIsReportedWithItsNameAndJoinedAsThePayload) {
  for (std::string name : {"", "worker"}) {
    ChildResult r = probe({"panics", name});
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m,
                                 std::regex("tid=([0-9]+) loc=([^ ]+) joined=err payload=boom\n")))
        << r.out;
    std::string shown = name.empty() ? "<unnamed>" : name;
    EXPECT_EQ(r.err, "\nthread '" + shown + "' (" + m[1].str() + ") panicked at " + m[2].str() +
                         ":\nboom\nnote: run with `ZELK_BACKTRACE=1` environment variable to "
                         "display a backtrace\n");
  }
}

// A disarmed guard lets the probe go on to print "survived". An armed one aborts the process,
// whether its scope is left normally or by a panic.
TEST(SpawnProcess, PanicGuardAbortsUnlessDisarmed) {
  const std::string report =
      "fatal runtime error: an irrecoverable error occurred while synchronizing threads, "
      "aborting\n";
  ChildResult ok = probe({"guard", "disarmed"});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, "start\nsurvived\n");
  EXPECT_EQ(ok.err, "");

  ChildResult armed = probe({"guard", "armed"});
  EXPECT_EQ(armed.signal, SIGABRT) << orva_test::describe(armed);
  EXPECT_EQ(armed.out, "start\n");
  EXPECT_EQ(armed.err, report);

  ChildResult unwind = probe({"guard", "unwind"});
  EXPECT_EQ(unwind.signal, SIGABRT) << orva_test::describe(unwind);
  EXPECT_EQ(unwind.out, "start\n");
  ASSERT_GE(unwind.err.size(), report.size());
  // In the unwinding case the panic writes its own report first, so the abort message is compared
  // only with the end of stderr.
  EXPECT_EQ(unwind.err.substr(unwind.err.size() - report.size()), report);
  EXPECT_NE(unwind.err.find("\ninside park\n"), std::string::npos) << unwind.err;
}

}  // namespace

namespace {

// Two reports are expected: one for the panic itself and one for its reaching a function that must
// not unwind. The back-reference \1 requires the same thread id in both. The second report carries
// a backtrace although ZELK_BACKTRACE is unset, and the pattern accepts any number of frames, even
// none.
TEST(SpawnProcess, APanicEscapingTheStartCallableEndsTheProcess) {
  ChildResult r = probe({"raw_panic"});
  EXPECT_EQ(r.signal, SIGABRT) << orva_test::describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("\nthread 'raw' \\(([0-9]+)\\) panicked at [^\n]*spawn_probe\\.cpp:[0-9]+:"
                        "[0-9]+:\nescaped\nnote: [^\n]*\n\nthread 'raw' \\(\\1\\) panicked "
                        "at [^\n]*:\npanic in a function that cannot unwind\n"
                        "stack backtrace:\n(( *[0-9]+: [^\n]*\n)|( +at [^\n]*\n))*"
                        "thread caused non-unwinding panic. aborting.\n")))
      << r.err;
}

}  // namespace

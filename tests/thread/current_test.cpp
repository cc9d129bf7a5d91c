// The current thread's identity and handle, in child processes that start
// through the runtime entry.
#include <gtest/gtest.h>

#include <csignal>

#include "support/child.hpp"

using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::program_path;
using orva_test::run_child;

namespace {

// Starts a helper program in a child process for each case, with a mode argument that picks the
// scenario, and compares its output and the way it ended. The fatal cases abort the whole process,
// which is why they can't run inside the test binary. The last test uses a different program from
// the others, so it bypasses the shared helper.
orva_test::ChildResult run(const char* mode) {
  return run_child(ChildSpec{.program = program_path("thread_ids"), .args = {mode}});
}

TEST(CurrentThread, TheMainThreadIsMainWithIdentityOneBeforeAnyHandleExists) {
  auto r = run("main");
  // The name is already "main" while the slot still reads 0, so it can't depend on a handle having
  // been created.
  EXPECT_EQ(r.out,
            "main_id=1\n"
            "name_before=main slot_before=0\n"
            "name=main id=1 same_record=1 strong=3\n"
            "current_id=1\n"
            "Thread { id: ThreadId(1), name: Some(\"main\"), .. }\n")
      << describe(r);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(CurrentThread, IdentitiesAreUniqueAndIncreasingAcrossThreads) {
  auto r = run("many");
  EXPECT_EQ(r.out, "threads=64 increasing=1 above_main=1 unnamed=64\n") << describe(r);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(CurrentThread, AnInstalledHandleCarriesItsName) {
  auto r = run("named");
  EXPECT_EQ(r.out,
            "with_current_name=worker-7\n"
            "current=worker-7 cname=worker-7 same_id=1 current_id=1\n")
      << describe(r);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(CurrentThread, ThePanicReportNamesTheThread) {
  const struct {
    const char* mode;
    const char* head;
    const char* message;
  } cases[] = {
      // The main thread has no handle here: its name comes from its identity.
      {"main_panic", "\nthread 'main' (", ":\nmain gives up\n"},
      {"named_panic", "\nthread 'worker-7' (", ":\nnamed thread gives up\n"},
      {"unnamed_panic", "\nthread '<unnamed>' (", ":\nunnamed thread gives up\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.mode);
    // rfind with position 0 matches only at the start of the text. The head stops at the opening
    // parenthesis, so what follows it is not compared, and the message is searched for separately.
    EXPECT_EQ(r.err.rfind(c.head, 0), 0u) << c.mode << "\n" << describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.mode << "\n" << describe(r);
    EXPECT_NE(r.exit_code, 0) << c.mode;
  }
}

TEST(CurrentThread, InstallingOverAnExistingHandleOrIdentityIsFatal) {
  // Both modes must end in the same report, and comparing the whole of stderr rules out any extra
  // output.
  for (const char* mode : {"set_after_current", "set_other_id"}) {
    auto r = run(mode);
    EXPECT_EQ(
        r.err,
        "fatal runtime error: current thread handle already set during thread spawn, aborting\n")
        << mode << "\n"
        << describe(r);
    EXPECT_EQ(r.signal, SIGABRT) << mode;
  }
}

TEST(CurrentThread, CreationThatReentersItselfIsFatal) {
#ifdef ORVA_SANITIZED
  // GTEST_SKIP returns from the test, so no child is started in a sanitized build.
  GTEST_SKIP() << "the program replaces malloc";
#endif
  auto r =
      run_child(ChildSpec{.program = program_path("thread_alloc_reentry"), .args = {"current"}});
  // This line shows that the program was running before it aborted.
  EXPECT_EQ(r.out, "start\n") << describe(r);
  EXPECT_EQ(r.err,
            "fatal runtime error: init_current() was re-entrant, which indicates a bug in the Zelk "
            "threading "
            "implementation, aborting\n")
      << describe(r);
  EXPECT_EQ(r.signal, SIGABRT);
}

}  // namespace

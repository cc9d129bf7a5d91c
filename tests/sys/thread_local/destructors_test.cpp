// Thread-local destructors at thread exit, with the C library's registration
// and with it hidden (the fallback list), in child processes.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/child.hpp"

using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::program_path;
using orva_test::run_child;

namespace {

struct Variant {
  const char* program;
  const char* caller;  // who calls the destructors
};
const Variant VARIANTS[] = {{"thread_tls", "libc"}, {"thread_tls_fallback", "liborva"}};

TEST(ThreadLocalDestructors, RunAtExitLastRegisteredFirstWithTheHandleReleasedLast) {
  for (const auto& v : VARIANTS) {
    auto r = run_child(ChildSpec{.program = program_path(v.program), .args = {"order"}});
    // C, raw2, B, A were registered in reverse; A's destructor touches a new
    // slot, which runs next; each destructor still sees the live handle and
    // the thread's identity; afterwards only the program's own reference to
    // the handle is left.
    std::string c = v.caller;
    EXPECT_EQ(r.out, "C raw2@" + c + " id=same B A late raw1@" + c + " id=same\nstrong=1\n")
        << v.program << "\n"
        << describe(r);
    EXPECT_EQ(r.exit_code, 0) << v.program;
    EXPECT_EQ(r.err, "") << v.program;
  }
}

TEST(ThreadLocalDestructors, ManyRegistrationsAllRunInReverse) {
  for (const auto& v : VARIANTS) {
    auto r = run_child(ChildSpec{.program = program_path(v.program), .args = {"many"}});
    EXPECT_EQ(r.out, "ran=100 descending=1\n") << v.program << "\n" << describe(r);
    EXPECT_EQ(r.exit_code, 0) << v.program;
  }
}

TEST(ThreadLocalDestructors, TheFallbackListGrowsOnTheSystemAllocatorAndReportsItsFailure) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the fault interposer replaces malloc";
#endif
  // 100 pairs of 16 bytes: capacities 4, 8, ..., 64, then 128 (2048 bytes).
  auto r = run_child(ChildSpec{.program = program_path("thread_tls_fallback"),
                               .args = {"many"},
                               .env = {{"ORVA_FAULT_ALLOC_FAIL_MIN", "1600"}},
                               .fault_preload = true});
  EXPECT_EQ(r.out, "") << describe(r);
  EXPECT_EQ(r.err.rfind("memory allocation of 2048 bytes failed\n", 0), 0u) << describe(r);
  EXPECT_EQ(r.signal, SIGABRT);
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const char DTOR_ABORT[] = "fatal runtime error: thread local panicked on drop, aborting\n";

TEST(ThreadLocalDestructors, AccessAfterDestructionFailsThenPanicsAtTheCaller) {
  for (const auto& v : VARIANTS) {
    auto r = run_child(ChildSpec{.program = program_path(v.program), .args = {"access"}});
    EXPECT_EQ(r.out, "value=7\nerr 2\nalready destroyed\n") << v.program << "\n" << describe(r);
    // The report names the reading destructor's line; the panic then unwinds
    // out of that destructor, which ends the process.
    EXPECT_NE(r.err.find("thread_tls.cpp:"), std::string::npos) << describe(r);
    EXPECT_NE(r.err.find(":\ncannot access a Thread Local Storage value during or after "
                         "destruction: AccessError\n"),
              std::string::npos)
        << describe(r);
    EXPECT_TRUE(ends_with(r.err, DTOR_ABORT)) << describe(r);
    EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  }
}

TEST(ThreadLocalDestructors, AnUnwindingDestructorEndsTheProcess) {
  for (const auto& v : VARIANTS) {
    // A C++ exception: nothing but the fatal report.
    auto r = run_child(ChildSpec{.program = program_path(v.program), .args = {"throws"}});
    EXPECT_EQ(r.err, DTOR_ABORT) << v.program << "\n" << describe(r);
    EXPECT_EQ(r.signal, SIGABRT) << v.program;
    // A panic: its report, then the fatal report.
    r = run_child(ChildSpec{.program = program_path(v.program), .args = {"panics"}});
    EXPECT_EQ(r.err.rfind("\nthread '<unnamed>' (", 0), 0u) << v.program << "\n" << describe(r);
    EXPECT_NE(r.err.find(":\nboom in a destructor\n"), std::string::npos) << describe(r);
    EXPECT_TRUE(ends_with(r.err, DTOR_ABORT)) << describe(r);
    EXPECT_EQ(r.signal, SIGABRT) << v.program;
  }
}

TEST(ThreadLocalDestructors, CurrentAfterTheHandleWasReleasedPanics) {
  for (const auto& v : VARIANTS) {
    auto r = run_child(ChildSpec{.program = program_path(v.program), .args = {"after"}});
    EXPECT_EQ(r.out, "unnamed id=same name=none\nid slot=kept\nrelock owner=same nesting=2\n")
        << v.program << "\n"
        << describe(r);
    EXPECT_NE(
        r.err.find(
            "use of orva::thread::current() is not possible after the thread's local data has been "
            "destroyed\n"),
        std::string::npos)
        << describe(r);
    EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  }
}

TEST(ThreadLocalDestructors, RegistrationFromInsideTheSystemAllocatorIsFatal) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the program replaces malloc";
#endif
  auto r =
      run_child(ChildSpec{.program = program_path("thread_alloc_reentry"), .args = {"register"}});
  EXPECT_EQ(r.out, "start\n") << describe(r);
  EXPECT_EQ(
      r.err,
      "fatal runtime error: the System allocator may not use TLS with destructors, aborting\n")
      << describe(r);
  EXPECT_EQ(r.signal, SIGABRT);
}

TEST(ThreadLocalDestructors, NoKeyLeftIsFatal) {
  auto r = run_child(ChildSpec{.program = program_path("thread_ids"), .args = {"keys"}});
  EXPECT_EQ(r.out, "taken=1\n") << describe(r);
  EXPECT_EQ(r.err, "fatal runtime error: out of TLS keys, aborting\n") << describe(r);
  EXPECT_EQ(r.signal, SIGABRT);
}

}  // namespace

namespace {

TEST(ThreadLocalDestructors, TheExitHookNeverKeepsKeyZero) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime takes the first keys itself";
#endif
  // Key 0 would read as "not created": it is taken, replaced and given back,
  // so the program's first key is 0 and the hook still runs at thread exit.
  auto r = run_child(ChildSpec{.program = program_path("thread_ids"), .args = {"key_zero"}});
  EXPECT_EQ(r.out, "program_key=0\nstrong=1\n") << describe(r);
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace

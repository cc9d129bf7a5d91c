// Stack overflows end the process with a report naming the thread and its
// kernel thread id, then SIGABRT; every other fault stays a plain SIGSEGV.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <regex>
#include <set>
#include <string>
#include <sys/auxv.h>

#include "panicking/report_text.hpp"
#include "support/child.hpp"

#ifndef AT_MINSIGSTKSZ
#define AT_MINSIGSTKSZ 51
#endif

using orva_test::ChildResult;
using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::program_path;
using orva_test::run_child;

namespace {

ChildResult probe(std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> fault_env = {}) {
  ChildSpec spec{.program = program_path("overflow_probe"), .args = std::move(args)};
  if (!fault_env.empty()) {
    spec.fault_preload = true;
    spec.env = std::move(fault_env);
  }
  return run_child(spec);
}

// The "tid N" line the child printed before it overflowed.
std::string printed_tid(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("tid ([0-9]+)\n"))) return "";
  return m[1];
}

std::string report(const std::string& name, const std::string& tid) {
  return "\nthread '" + name + "' (" + tid +
         ") has overflowed its stack\n"
         "fatal runtime error: stack overflow, aborting\n";
}

// The sanitizer runtimes install their own SIGSEGV and SIGBUS handlers and
// alternate stacks before the program starts, so the library leaves both
// signals alone there.
class StackOverflow : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(ORVA_SANITIZED) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer runtime owns SIGSEGV, SIGBUS and the alternate stacks";
#endif
  }
};

}  // namespace

TEST_F(StackOverflow, ReportNamesTheThreadAndItsKernelId) {
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"main"}, "main"},
      {{"thread", "demo-worker"}, "demo-worker"},
      {{"thread", "-"}, "<unknown>"},
  };
  for (const Case& c : cases) {
    auto r = probe(c.args);
    EXPECT_EQ(r.signal, SIGABRT) << c.shown << describe(r);
    std::string tid = printed_tid(r.out);
    ASSERT_FALSE(tid.empty()) << describe(r);
    EXPECT_EQ(r.err, report(c.shown, tid));
  }
}

TEST_F(StackOverflow, OtherFaultsArePlainSegmentationFaults) {
  for (const char* action : {"null", "rodata"}) {
    auto r = probe({action});
    EXPECT_EQ(r.signal, SIGSEGV) << action << describe(r);
    EXPECT_EQ(r.err, "") << action;
  }
}

TEST_F(StackOverflow, AFaultThatIsNoOverflowLeavesTheDefaultActionBehind) {
  auto r = probe({"raise"});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "before library\nafter default\nbefore library\nafter default\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(StackOverflow, AProgramsOwnHandlerIsKept) {
  auto r = probe({"own"});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  // SIGBUS still gets the library's handler, and with it the main thread's
  // alternate stack.
  EXPECT_EQ(r.out.substr(0, r.out.find("main size")), "segv own\nbus library\n") << r.out;
  EXPECT_NE(r.out.find("main size "), std::string::npos) << r.out;

  // With both signals taken, nothing is installed and no thread gets an
  // alternate stack.
  r = probe({"ownboth"});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "segv own\nbus own\nmain none\nthread none\n");
}

TEST_F(StackOverflow, CleanupReleasesTheMainThreadsAlternateStack) {
  auto r = probe({"cleanup"});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "main altstack enabled\nmain altstack disabled, unmapped\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(StackOverflow, ExitFromAnotherThreadLeavesBothThreadsStacksAlone) {
  // The cleanup then runs on the spawned thread: the main thread may still
  // be running on its alternate stack's owner, and the exiting thread's own
  // stack is not the main thread's to disable.
  auto r = probe({"exit_thread"});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "stacks both\nmain's stack mapped\nexiting thread's stack in place, mapped\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(StackOverflow, AlternateStacksAreSizedFromTheKernelMinimum) {
  // The usable part is max(AT_MINSIGSTKSZ, 8192) bytes, above one
  // inaccessible page.
  struct Case {
    long minsigstksz;  // -1: the kernel's own value
    unsigned long size;
  } cases[] = {
      {4096, 8192},
      {20000, 20000},
      {-1, std::max<unsigned long>(getauxval(AT_MINSIGSTKSZ), 8192)},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.minsigstksz >= 0)
      env.push_back({"ORVA_FAULT_MINSIGSTKSZ", std::to_string(c.minsigstksz)});
    auto r = c.minsigstksz >= 0 ? probe({"altstack"}, env) : probe({"altstack"});
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    unsigned long mapped = (c.size + 4095) / 4096 * 4096;
    std::string want;
    for (const char* who : {"main", "thread"}) {
      want += std::string(who) + " size " + std::to_string(c.size) + "\n";
      want += std::string(who) + " mapping rw-p " + std::to_string(mapped) + "\n";
      want += std::string(who) + " below ---p 4096\n";
    }
    want += "ended thread's stack unmapped\n";
    EXPECT_EQ(r.out, want) << c.minsigstksz;
  }
}

TEST_F(StackOverflow, AThreadWithItsOwnAlternateStackKeepsIt) {
  auto r = probe({"altstack"}, {{"ORVA_FAULT_THREAD_ALTSTACK", "65536"}});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_NE(r.out.find("\nthread size 65536\n"), std::string::npos) << r.out;
}

TEST_F(StackOverflow, AThreadWithoutStackAttributesOverflowsPlainly) {
  // It still gets an alternate stack, but no registry entry: its overflow
  // is an ordinary segmentation fault.
  auto r = probe({"attrfail"}, {{"ORVA_FAULT_GETATTR", std::to_string(EINVAL)}});
  EXPECT_EQ(r.signal, SIGSEGV) << describe(r);
  EXPECT_NE(r.out.find("thread size "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("thread mapping rw-p"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(StackOverflow, ManyThreadsOverflowingAtOnceGiveOneReport) {
  static const std::regex one(
      "^\nthread 'demo-storm' \\(([0-9]+)\\) has overflowed its stack\n"
      "fatal runtime error: stack overflow, aborting\n$");
  for (int round = 0; round < 50; ++round) {
    ChildSpec spec{.program = program_path("overflow_probe"), .args = {"storm"}};
    spec.timeout_ms = 20000;
    auto r = run_child(spec);
    ASSERT_FALSE(r.timed_out) << "round " << round;
    ASSERT_EQ(r.signal, SIGABRT) << "round " << round << describe(r);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, one)) << "round " << round << ": " << r.err;
    // The thread named is one of the 32.
    std::set<std::string> tids;
    static const std::regex tid_line("tid ([0-9]+)\n");
    std::sregex_iterator it(r.out.begin(), r.out.end(), tid_line), end;
    for (; it != end; ++it) tids.insert((*it)[1]);
    EXPECT_EQ(tids.count(m[1]), 1u) << "round " << round;
  }
}

// Faults that meet the registry while a thread changes it: the program
// traps the allocation a registering thread makes while it holds the
// registry's spin word.
TEST_F(StackOverflow, AFaultWhileTheSameThreadChangesTheRegistryIsFatal) {
  auto r = run_child(ChildSpec{.program = program_path("overflow_registry"), .args = {"modify"}});
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(r.err,
            "fatal runtime error: a thread received SIGSEGV while modifying its stack overflow "
            "information, aborting\n");
}

TEST_F(StackOverflow, ARegistryThatStaysLockedEndsInTheDefaultAction) {
  auto r = run_child(ChildSpec{.program = program_path("overflow_registry"), .args = {"deadlock"}});
  EXPECT_EQ(r.signal, SIGSEGV) << describe(r);
  EXPECT_EQ(r.err, "deadlock in SIGSEGV handler");
}

TEST_F(StackOverflow, RegistryChangesOutlastASignalThatWasSentNotCaused) {
  // SIGSEGV sent by raise() is no fault: the handler looks, lets go of the
  // registry and returns, and the process goes on. A thread that found the
  // registry held by that handler must not wait for a signal of its own.
  // The program itself reports a changer that stops making progress; the
  // runner's bound only has to outlast a slow machine.
  ChildSpec spec{.program = program_path("overflow_registry"), .args = {"sent"}};
  spec.timeout_ms = 120000;
  auto r = run_child(spec);
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.err, "");
}

// Reports whose panics come from inside the library: the tid, the library's
// own source location (file kept, line and column masked) and the listing
// are masked.
std::string masked_report(const std::string& err) {
  static const std::regex loc(R"(panicked at (src/[^:\n]+):[0-9]+:[0-9]+:)");
  return std::regex_replace(orva_test::normalize_report(err), loc, "panicked at $1:L:C:");
}

TEST_F(StackOverflow, AnAlternateStackThatCannotBeMadeIsAStartUpBug) {
  struct Case {
    const char* var;
    int err;
    std::string message;
  } cases[] = {
      {"ORVA_FAULT_SIGSTACK_MMAP", ENOMEM,
       "failed to allocate an alternative stack: Cannot allocate memory (os error 12)"},
      {"ORVA_FAULT_SIGSTACK_GUARD", EACCES,
       "failed to set up alternative stack guard page: Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    ChildSpec spec{.program = program_path("overflow_probe"), .args = {"altstack"}};
    spec.fault_preload = true;
    spec.env = {{c.var, std::to_string(c.err)}};
    spec.unset_env = {"ZELK_BACKTRACE"};
    auto r = run_child(spec);
    EXPECT_EQ(r.signal, SIGABRT) << c.var << describe(r);
    EXPECT_EQ(r.out, "") << c.var;
    EXPECT_EQ(
        masked_report(r.err),
        "\nthread 'main' (TID) panicked at src/hosted/sys/pal/unix/stack_overflow.cpp:L:C:\n" +
            c.message + "\nfatal runtime error: initialization or cleanup bug, aborting\n")
        << r.err;
  }
}

TEST_F(StackOverflow, AThreadWithoutAGuardPageEndsTheProcess) {
  ChildSpec spec{.program = program_path("overflow_probe"), .args = {"altstack"}};
  spec.fault_preload = true;
  spec.env = {{"ORVA_FAULT_NO_GUARD", "1"}};
  spec.unset_env = {"ZELK_BACKTRACE"};
  auto r = run_child(spec);
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  // The panic leaves the thread's start routine, which may not unwind.
  EXPECT_EQ(
      masked_report(r.err),
      "\nthread 'demo-alt' (TID) panicked at src/hosted/sys/pal/unix/stack_overflow.cpp:L:C:\n"
      "there is no guard page\n"
      "\nthread 'demo-alt' (TID) panicked at src/hosted/panicking/entry.cpp:L:C:\n"
      "panic in a function that cannot unwind\n[backtrace]\n"
      "thread caused non-unwinding panic. aborting.\n")
      << r.err;
}

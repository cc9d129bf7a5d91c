// The runtime entry seen from outside: exit codes and arguments.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "support/child.hpp"

using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::program_path;
using orva_test::run_child;

// The kernel keeps only the low eight bits of an exit status, so -1 is seen as 255 and 256 as 0.
TEST(RuntimeEntry, ExitCodeIsMainsResultSignExtended) {
  struct Case {
    const char* arg;
    int status;
  } cases[] = {{"0", 0}, {"3", 3}, {"-1", 255}, {"256", 0}};
  for (auto& c : cases) {
    auto r = run_child(ChildSpec{.program = program_path("exit_code"), .args = {c.arg}});
    EXPECT_EQ(r.exit_code, c.status) << c.arg << "\n" << describe(r);
  }
}

// The first argument doubles as the exit code. The count includes the program path, and the
// brackets make the empty last argument visible.
TEST(RuntimeEntry, ArgumentsAreStored) {
  auto r =
      run_child(ChildSpec{.program = program_path("exit_code"), .args = {"7", "two words", ""}});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, "argc=4 [" + program_path("exit_code") + "] [7] [two words] []\n");
}

namespace {

// A file that cannot be opened reads as an empty string, so a report the child never wrote fails
// the caller's search instead of stopping here.
std::string read_file(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// The process id keeps test processes running side by side apart. Within one process the same stem
// gives the same path, so a caller has to remove the file before using it again.
std::string temp_path(const char* stem) {
  return std::string(ORVA_BUILD_DIR) + "/tmp_" + stem + "_" + std::to_string(getpid());
}

// The fds report for a probe started with `closed` shut, optionally with poll
// refused by the fault interposer.
std::string fds_report(std::vector<int> closed, bool poll_einval) {
  // The report goes through a file because standard output and standard error may be among the
  // descriptors closed for the child.
  std::string report = temp_path("fds");
  ChildSpec spec{.program = program_path("rt_probe"), .args = {"fds"}};
  spec.env = {{"ORVA_TEST_REPORT", report}};
  spec.close_fds = closed;
  // EINVAL from poll must not end the child: it still has to exit with 0 and show the same
  // descriptors. PollFailingOtherwiseAborts covers an error that is not tolerated.
  if (poll_einval) {
    spec.fault_preload = true;
    spec.env.push_back({"ORVA_FAULT_POLL", std::to_string(EINVAL)});
  }
  auto r = run_child(spec);
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  std::string s = read_file(report);
  std::remove(report.c_str());
  return s;
}

}  // namespace

TEST(RuntimeEntry, ClosedStandardDescriptorsBecomeDevNull) {
  struct stat null_st;
  ASSERT_EQ(stat("/dev/null", &null_st), 0);
  // st_rdev identifies the device behind the node, so a match proves the descriptor is the null
  // device itself and not just something with that name.
  std::string null_dev = "dev=" + std::to_string(null_st.st_rdev);
  for (bool poll_einval : {false, true}) {
    for (int fd = 0; fd < 3; ++fd) {
      std::string s = fds_report({fd}, poll_einval);
      // cloexec=0 matters because the replacement has to survive exec, as an ordinary standard
      // descriptor does, for programs the child starts.
      std::string line = "fd" + std::to_string(fd) + " /dev/null rdwr cloexec=0 " + null_dev;
      EXPECT_NE(s.find(line), std::string::npos)
          << "fd " << fd << " poll_einval " << poll_einval << "\n"
          << s;
      // The other two stay the pipes the harness gave.
      for (int other = 0; other < 3; ++other) {
        if (other != fd) {
          EXPECT_NE(s.find("fd" + std::to_string(other) + " pipe:"), std::string::npos) << s;
        }
      }
    }
    // All three closed: 0 is /dev/null opened read-write, 1 and 2 are dups of
    // it (same open file, so the same inode and mode).
    std::string s = fds_report({0, 1, 2}, poll_einval);
    for (int fd = 0; fd < 3; ++fd)
      EXPECT_NE(s.find("fd" + std::to_string(fd) + " /dev/null rdwr cloexec=0 " + null_dev),
                std::string::npos)
          << "poll_einval " << poll_einval << "\n"
          << s;
  }
}

// Without the replacement, descriptor 1 would be invalid and the write would fail. Here it reports
// all 10 bytes written, on standard error, and nothing reaches the harness.
TEST(RuntimeEntry, WritesToAClosedStdoutSucceedAndVanish) {
  auto r = run_child(
      ChildSpec{.program = program_path("rt_probe"), .args = {"write1"}, .close_fds = {1}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "write1=10\n");
  EXPECT_EQ(r.out, "");
}

// The same call as in the EINVAL case, but with EPERM: the child aborts, and does so without a
// message.
TEST(RuntimeEntry, PollFailingOtherwiseAborts) {
  ChildSpec spec{.program = program_path("rt_probe"), .args = {"fds"}};
  spec.fault_preload = true;
  spec.env = {{"ORVA_FAULT_POLL", std::to_string(EPERM)}};
  auto r = run_child(spec);
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(r.err, "");
}

TEST(RuntimeEntry, OpenOfDevNullFailingAborts) {
  // Descriptor 1 is closed so that /dev/null has to be opened at all; with all three open, the
  // injected failure would have nothing to hit.
  ChildSpec spec{.program = program_path("rt_probe"), .args = {"fds"}, .close_fds = {1}};
  spec.fault_preload = true;
  spec.env = {{"ORVA_FAULT_OPEN", std::to_string(EMFILE)}, {"ORVA_FAULT_OPEN_PATH", "/dev/null"}};
  auto r = run_child(spec);
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(r.err, "");
}

// In the expected text 1 means SIGPIPE is ignored. An ignored signal stays ignored across exec,
// which is why a started child shows the same value.
TEST(RuntimeEntry, SigpipeChoiceAsSeenByTheProcessAndItsChildren) {
  // RuntimeDefault and Ignore ignore; DefaultAction restores the default;
  // Inherit leaves what the parent gave, for both dispositions.
  struct Case {
    // For choices 0, 2 and 3 the parent's disposition is the opposite of the expected one, so an
    // entry that did nothing would fail. Choice 1 is run with both, and the result follows the
    // parent each time.
    const char* choice;
    bool parent_ignores;
    const char* expect;
  } cases[] = {
      {"0", false, "self=1\nchild=1\n"}, {"1", false, "self=0\nchild=0\n"},
      {"1", true, "self=1\nchild=1\n"},  {"2", false, "self=1\nchild=1\n"},
      {"3", true, "self=0\nchild=0\n"},
  };
  for (auto& c : cases) {
    auto r = run_child(ChildSpec{.program = program_path("rt_probe"),
                                 .args = {"sigpipe"},
                                 .env = {{"ORVA_TEST_SIGPIPE", c.choice}},
                                 .ignore_sigpipe = c.parent_ignores});
    EXPECT_EQ(r.out, c.expect) << "choice " << c.choice << " parent_ignores " << c.parent_ignores
                               << "\n"
                               << describe(r);
  }
}

TEST(RuntimeEntry, FailingSignalCallIsAFatalReport) {
  // The choice has to be one that makes the entry call signal(); with Inherit the injected error
  // would never be met.
  ChildSpec spec{.program = program_path("rt_probe"),
                 .args = {"sigpipe"},
                 .env = {{"ORVA_TEST_SIGPIPE", "2"}}};
  spec.fault_preload = true;
  spec.env.push_back({"ORVA_FAULT_SIGNAL", std::to_string(EINVAL)});
  auto r = run_child(spec);
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(r.err,
            "fatal runtime error: assertion failed: signal(libc::SIGPIPE, handler) != "
            "libc::SIG_ERR, aborting\n");
}

// Either thread may win the race, so both codes are accepted, but no mixture or crash. The rounds
// vary the timing, and the time limit turns a deadlock between the two into a failure.
TEST(RuntimeEntry, TwoThreadsExitingAtOnceExitOnce) {
  for (int round = 0; round < 20; ++round) {
    auto r = run_child(
        ChildSpec{.program = program_path("rt_probe"), .args = {"exit2"}, .timeout_ms = 10000});
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exit_code == 41 || r.exit_code == 42) << describe(r);
  }
}

// The second exit comes from the thread already inside exit, so waiting for the first to finish
// would hang forever. It panics instead, and since that panic may not unwind, the process ends by
// SIGABRT.
TEST(RuntimeEntry, ExitFromTheExitingThreadAbortsReentrantly) {
  auto r = run_child(ChildSpec{.program = program_path("rt_probe"), .args = {"atexit"}});
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_NE(r.err.find("orva::process::exit called re-entrantly\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("thread caused non-unwinding panic. aborting.\n"), std::string::npos)
      << r.err;
}

TEST(RuntimeEntry, AbortDiesBySigabrtWithNothingFlushed) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP()
      << "ThreadSanitizer's runtime flushes the C library's streams when the process aborts";
#endif
  auto r = run_child(ChildSpec{.program = program_path("rt_probe"), .args = {"abort"}});
  // Standard output is a pipe and therefore fully buffered, so text still in the stream's buffer
  // is lost when abort skips the flush that a normal exit performs.
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

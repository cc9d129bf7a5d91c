// The current directory, the executable and the home and temporary
// directories.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <orva/env.hpp>
#include <orva/sys/args/unix.hpp>

#include "support/child.hpp"
#include "path/text.hpp"
#include "support/render.hpp"

using namespace path_text;

// The directory and executable lookups are checked against what libc reports for the same process.
// Tests that change the working directory do so in a child, because it belongs to the whole
// process, and each step there exits with its own code, so the exit code names the step that
// failed. The home and temporary directory rules are checked by running env_probe with a prepared
// environment and reading what it prints.
TEST(EnvCurrentDir, MatchesGetcwdAndFollowsChdir) {
  char buf[PATH_MAX];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  auto d = orva::env::current_dir();
  ASSERT_TRUE(d.is_ok());
  EXPECT_EQ(S(d.value()), buf);

  auto r = orva_test::run_in_child([] {
    if (orva::env::set_current_dir(Path("/usr")).is_err()) std::_Exit(3);
    char b[PATH_MAX];
    if (getcwd(b, sizeof b) == nullptr || std::strcmp(b, "/usr") != 0) std::_Exit(4);
    auto c = orva::env::current_dir();
    if (c.is_err() || S(c.value()) != "/usr") std::_Exit(5);
    auto e = orva::env::set_current_dir(Path("/nonexistent/orva"));
    if (!e.is_err() || e.error().raw_os_error() != orva::Option<orva::i32>(ENOENT)) std::_Exit(6);
    // The explicit length keeps the NUL inside the path. Passed on as a C string it would end
    // after "/" and the call would succeed, so it has to be refused before that.
    auto n = orva::env::set_current_dir(Path(orva::Str("/\0usr", 5)));
    if (!n.is_err() || n.error().kind() != orva::io::ErrorKind::InvalidInput) std::_Exit(7);
    if (orva_test::show<"{}">(n.error()) != "file name contained an unexpected NUL byte")
      std::_Exit(8);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

// A directory whose path is longer than the first 512-byte buffer: getcwd
// reports ERANGE until the buffer has doubled enough.
TEST(EnvCurrentDir, LongPathNeedsRetries) {
  auto r = orva_test::run_in_child([] {
    char tmpl[] = "/tmp/orva_cwd_XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) std::_Exit(3);
    // Six levels of 200 characters plus a slash, after the 20-character base, make 1226 bytes:
    // more than 1024, so a 512-byte buffer must double twice. Several levels are needed because
    // one name may not exceed 255 bytes.
    std::string part(200, 'd');
    for (int i = 0; i < 6; ++i) {  // about 1.2 KiB
      if (mkdir(part.c_str(), 0700) != 0 || chdir(part.c_str()) != 0) std::_Exit(4);
    }
    char* oracle = getcwd(nullptr, 0);
    if (oracle == nullptr || std::strlen(oracle) < 1100) std::_Exit(5);
    auto c = orva::env::current_dir();
    if (c.is_err() || S(c.value()) != oracle) std::_Exit(6);
    // The buffer was shrunk to the path.
    if (c.value().capacity() != std::strlen(oracle)) std::_Exit(7);
    // Deepest directory first, since rmdir removes only empty ones. The paths are absolute, so
    // they do not depend on the working directory, which is itself being removed.
    std::string base = tmpl;
    for (int i = 6; i > 0; --i) {
      std::string p = base;
      for (int k = 0; k < i; ++k) p += "/" + part;
      rmdir(p.c_str());
    }
    rmdir(tmpl);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

TEST(EnvCurrentDir, RemovedDirectoryIsAnOsError) {
  auto r = orva_test::run_in_child([] {
    char tmpl[] = "/tmp/orva_gone_XXXXXX";
    // Linux allows removing the directory a process is in; getcwd then fails with ENOENT.
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0 || rmdir(tmpl) != 0) std::_Exit(3);
    auto c = orva::env::current_dir();
    if (!c.is_err() || c.error().raw_os_error() != orva::Option<orva::i32>(ENOENT)) std::_Exit(4);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

TEST(EnvCurrentExe, IsTheRunningBinary) {
  char* oracle = realpath("/proc/self/exe", nullptr);
  ASSERT_NE(oracle, nullptr);
  auto e = orva::env::current_exe();
  ASSERT_TRUE(e.is_ok());
  EXPECT_EQ(S(e.value()), oracle);
  free(oracle);
}

TEST(EnvHomeAndTemp, Rules) {
  struct passwd* pw = getpwuid(getuid());
  // The expected fallback comes from the user database, so the test holds for whichever user runs
  // it.
  std::string db = pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
  struct Case {
    // An empty HOME counts as unset and falls back to the database, whereas an empty TMPDIR is
    // taken as it is and only an unset one gives /tmp. The brackets in the temp output make the
    // empty result visible.
    bool set;
    std::string value, expected;
  } home[] = {{true, "/home/someone", "some /home/someone"},
              {true, "", db.empty() ? "none" : "some " + db},
              {false, "", db.empty() ? "none" : "some " + db}};
  for (const auto& c : home) {
    orva_test::ChildSpec spec{.program = orva_test::program_path("env_probe"), .args = {"home"}};
    if (c.set)
      spec.env.push_back({"HOME", c.value});
    else
      spec.unset_env.push_back("HOME");
    auto r = orva_test::run_child(spec);
    EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, c.expected + "\n") << c.set << " " << c.value;
  }
  Case temp[] = {{true, "", "[]"}, {false, "", "[/tmp]"}, {true, "/var/tmp/x", "[/var/tmp/x]"}};
  for (const auto& c : temp) {
    orva_test::ChildSpec spec{.program = orva_test::program_path("env_probe"), .args = {"temp"}};
    if (c.set)
      spec.env.push_back({"TMPDIR", c.value});
    else
      spec.unset_env.push_back("TMPDIR");
    auto r = orva_test::run_child(spec);
    EXPECT_EQ(r.out, c.expected + "\n") << orva_test::describe(r);
  }
}

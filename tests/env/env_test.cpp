// Environment variables, the current directory, home and temporary
// directories and search paths, checked against the C library.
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
#include "support/render.hpp"

using orva::ffi::OsStr;
using orva::path::Path;

namespace {

OsStr O(const std::string& s) { return OsStr(orva::Bytes(s.data(), s.size())); }
std::string S(OsStr s) { return std::string(reinterpret_cast<const char*>(s.as_encoded_bytes().ptr), s.len()); }
std::string S(const orva::ffi::OsString& s) { return S(s.as_slice()); }
std::string S(const orva::path::PathBuf& p) { return S(p.as_os_str()); }

}  // namespace

TEST(EnvVar, SetQueryRemoveAgainstGetenv) {
  struct Case {
    std::string name, value;
  } cases[] = {
      {"ORVA_ENV_T1", "plain"},
      {"ORVA_ENV_T2", ""},
      {"ORVA_ENV_T3", "with=equals"},
      {"ORVA_ENV_T4", "caf\xC3\xA9"},
      {"ORVA_ENV_T5", std::string(1000, 'x')},  // the value's copy takes the heap path
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(orva::env::set_var(O(c.name), O(c.value)).is_ok()) << c.name;
    const char* oracle = getenv(c.name.c_str());
    ASSERT_NE(oracle, nullptr);
    EXPECT_EQ(oracle, c.value);
    auto v = orva::env::var_os(O(c.name));
    ASSERT_TRUE(v.is_some());
    EXPECT_EQ(S(*v), c.value);
    auto t = orva::env::var(O(c.name));
    ASSERT_TRUE(t.is_ok());
    EXPECT_EQ(std::string(t.value().as_str().ptr, t.value().as_str().len), c.value);
    ASSERT_TRUE(orva::env::remove_var(O(c.name)).is_ok());
    EXPECT_EQ(getenv(c.name.c_str()), nullptr);
    EXPECT_FALSE(orva::env::var_os(O(c.name)).is_some());
  }
  // Overwrites.
  ASSERT_TRUE(orva::env::set_var("ORVA_ENV_OW", "1").is_ok());
  ASSERT_TRUE(orva::env::set_var("ORVA_ENV_OW", "2").is_ok());
  EXPECT_STREQ(getenv("ORVA_ENV_OW"), "2");
  ASSERT_TRUE(orva::env::remove_var("ORVA_ENV_OW").is_ok());
  // Removing what is not there succeeds, as unsetenv does.
  EXPECT_TRUE(orva::env::remove_var("ORVA_ENV_NEVER_SET").is_ok());
}

TEST(EnvVar, Errors) {
  // Absent, and a name with NUL, which cannot exist.
  for (std::string name : {std::string("ORVA_ENV_ABSENT"), std::string("PATH\0X", 6)}) {
    EXPECT_FALSE(orva::env::var_os(O(name)).is_some());
    auto r = orva::env::var(O(name));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), orva::env::VarError::Kind::NotPresent);
    EXPECT_EQ(orva_test::show<"{}">(r.error()), "environment variable not found");
    EXPECT_EQ(orva_test::show<"{:?}">(r.error()), "NotPresent");
  }
  ASSERT_TRUE(orva::env::set_var(O("ORVA_ENV_BAD"), O("a\xFF")).is_ok());
  auto r = orva::env::var("ORVA_ENV_BAD");
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), orva::env::VarError::Kind::NotUnicode);
  EXPECT_EQ(S(r.error().value()), "a\xFF");
  EXPECT_EQ(orva_test::show<"{}">(r.error()), "environment variable was not valid unicode: \"a\\xFF\"");
  EXPECT_EQ(orva_test::show<"{:?}">(r.error()), "NotUnicode(\"a\\xFF\")");
  ASSERT_TRUE(orva::env::remove_var("ORVA_ENV_BAD").is_ok());

  // A NUL in the name or the value never reaches the C library.
  struct NulCase {
    std::string name, value;
  } nuls[] = {{std::string("A\0B", 3), "v"}, {"ORVA_ENV_NUL", std::string("v\0w", 3)}};
  for (const auto& c : nuls) {
    auto e = orva::env::set_var(O(c.name), O(c.value));
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(e.error().kind(), orva::io::ErrorKind::InvalidInput);
    EXPECT_EQ(orva_test::show<"{}">(e.error()), "file name contained an unexpected NUL byte");
  }
  EXPECT_EQ(getenv("ORVA_ENV_NUL"), nullptr);
  auto u = orva::env::remove_var(O(std::string("A\0B", 3)));
  ASSERT_TRUE(u.is_err());
  EXPECT_EQ(orva_test::show<"{}">(u.error()), "file name contained an unexpected NUL byte");

  // The C library refuses empty names and names with "=": its error number.
  for (const char* bad : {"", "A=B"}) {
    auto s = orva::env::set_var(O(bad), O("v"));
    ASSERT_TRUE(s.is_err()) << bad;
    EXPECT_EQ(s.error().raw_os_error(), orva::Option<orva::i32>(EINVAL)) << bad;
    auto d = orva::env::remove_var(O(bad));
    ASSERT_TRUE(d.is_err()) << bad;
    EXPECT_EQ(d.error().raw_os_error(), orva::Option<orva::i32>(EINVAL)) << bad;
  }
}

TEST(EnvVars, SnapshotMatchesEnviron) {
  ASSERT_TRUE(orva::env::set_var("ORVA_ENV_SNAP", "x=y").is_ok());
  std::vector<std::pair<std::string, std::string>> oracle;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.size() < 2 ? std::string::npos : entry.find('=', 1);
    if (eq == std::string::npos) continue;
    oracle.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  std::vector<std::pair<std::string, std::string>> ours;
  auto v = orva::env::vars_os();
  EXPECT_EQ(v.len(), oracle.size());
  while (auto p = v.next()) ours.emplace_back(S(p->name), S(p->value));
  EXPECT_EQ(ours, oracle);
  ASSERT_TRUE(orva::env::remove_var("ORVA_ENV_SNAP").is_ok());
}

TEST(EnvVars, EntryParsingAndDebugInAChild) {
  // A child with a hand-made environment array, so that malformed entries
  // reach the parser as the kernel hands them over.
  auto r = orva_test::run_in_child([] {
    static char e0[] = "=X=1", e1[] = "NOEQ", e2[] = "A=", e3[] = "", e4[] = "B=2", e5[] = "=", e6[] = "C=x=y";
    static char* envp[] = {e0, e1, e2, e3, e4, e5, e6, nullptr};
    environ = envp;
    auto v = orva::env::vars_os();
    std::string d = orva_test::show<"{:?}">(v);
    std::fprintf(stdout, "%s\n", d.c_str());
    (void)v.next();
    (void)v.next_back();
    std::fprintf(stdout, "%s\n", orva_test::show<"{:?}">(v).c_str());
    std::fflush(stdout);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out,
            "VarsOs { inner: [(\"=X\", \"1\"), (\"A\", \"\"), (\"B\", \"2\"), (\"C\", \"x=y\")] }\n"
            "VarsOs { inner: [(\"A\", \"\"), (\"B\", \"2\")] }\n");
}

TEST(EnvVars, NullEnvironIsEmpty) {
  auto r = orva_test::run_in_child([] {
    environ = nullptr;
    auto v = orva::env::vars_os();
    if (v.len() != 0 || v.next().is_some()) std::_Exit(3);
    if (orva::env::var_os("PATH").is_some()) std::_Exit(4);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

TEST(EnvVars, TextIterationPanicsOnInvalidUtf8) {
  auto r = orva_test::run_in_child([] {
    static char e0[] = "GOOD=1", e1[] = "BAD=\xFF\xFE";
    static char* envp[] = {e0, e1, nullptr};
    environ = envp;
    auto v = orva::env::vars();
    auto first = v.next();
    std::fprintf(stdout, "%s\n", std::string(first->name.as_str().ptr, first->name.as_str().len).c_str());
    std::fflush(stdout);
    (void)v.next();
  });
  EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
  EXPECT_EQ(r.out, "GOOD\n");
  EXPECT_NE(r.err.find("called `Result::unwrap()` on an `Err` value: \"\\xFF\\xFE\"\n"), std::string::npos) << r.err;
}

// Writers exclude readers and readers exclude writers: each side is seen
// parked on the lock word before the other lets go.
TEST(EnvLock, QueriesWaitForWritersAndWritersForQueries) {
  using orva::sys::env::unix::ENVIRONMENT_LOCK;
  namespace rw = orva::sys::sync::rwlock::futex;
  auto r = orva_test::run_in_child([] {
    std::atomic<bool> done{false};
    ENVIRONMENT_LOCK.write();
    std::thread reader([&] {
      (void)orva::env::var_os("PATH");
      done = true;
    });
    while (!rw::has_readers_waiting(ENVIRONMENT_LOCK.state.load())) sched_yield();
    if (done) std::_Exit(3);
    ENVIRONMENT_LOCK.write_unlock();
    reader.join();
    if (!done) std::_Exit(4);

    done = false;
    ENVIRONMENT_LOCK.read();
    std::thread writer([&] {
      (void)orva::env::set_var("ORVA_ENV_LOCKED", "1");
      done = true;
    });
    while (!rw::has_writers_waiting(ENVIRONMENT_LOCK.state.load())) sched_yield();
    if (done || getenv("ORVA_ENV_LOCKED") != nullptr) std::_Exit(5);
    ENVIRONMENT_LOCK.read_unlock();
    writer.join();
    if (!done || getenv("ORVA_ENV_LOCKED") == nullptr) std::_Exit(6);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

// Many setters and readers at once: setenv reallocates the environment
// array, which a walk over it without the lock would read after free.
TEST(EnvLock, ConcurrentChangesAndSnapshots) {
  auto r = orva_test::run_in_child([] {
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
      ts.emplace_back([t] {
        for (int i = 0; i < 400; ++i) {
          std::string name = "ORVA_ENV_C" + std::to_string(t) + "_" + std::to_string(i);
          if (orva::env::set_var(O(name), O("v")).is_err()) std::_Exit(3);
          if (!orva::env::var_os(O(name)).is_some()) std::_Exit(4);
          if (i % 3 == 0 && orva::env::remove_var(O(name)).is_err()) std::_Exit(5);
        }
      });
    for (int t = 0; t < 2; ++t)
      ts.emplace_back([] {
        for (int i = 0; i < 200; ++i) {
          auto v = orva::env::vars_os();
          while (auto p = v.next())
            if (p->name.is_empty()) std::_Exit(6);
        }
      });
    for (auto& t : ts) t.join();
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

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
    auto n = orva::env::set_current_dir(Path(orva::Str("/\0usr", 5)));
    if (!n.is_err() || n.error().kind() != orva::io::ErrorKind::InvalidInput) std::_Exit(7);
    if (orva_test::show<"{}">(n.error()) != "file name contained an unexpected NUL byte") std::_Exit(8);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

// A directory whose path is longer than the first 512-byte buffer: getcwd
// reports ERANGE until the buffer has doubled enough.
TEST(EnvCurrentDir, LongPathNeedsRetries) {
  auto r = orva_test::run_in_child([] {
    char tmpl[] = "/tmp/orva_cwd_XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) std::_Exit(3);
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
  std::string db = pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
  struct Case {
    bool set;
    std::string value, expected;
  } home[] = {{true, "/home/someone", "some /home/someone"},
              {true, "", db.empty() ? "none" : "some " + db},
              {false, "", db.empty() ? "none" : "some " + db}};
  for (const auto& c : home) {
    orva_test::ChildSpec spec{.program = orva_test::program_path("env_probe"), .args = {"home"}};
    if (c.set) spec.env.push_back({"HOME", c.value});
    else spec.unset_env.push_back("HOME");
    auto r = orva_test::run_child(spec);
    EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, c.expected + "\n") << c.set << " " << c.value;
  }
  Case temp[] = {{true, "", "[]"}, {false, "", "[/tmp]"}, {true, "/var/tmp/x", "[/var/tmp/x]"}};
  for (const auto& c : temp) {
    orva_test::ChildSpec spec{.program = orva_test::program_path("env_probe"), .args = {"temp"}};
    if (c.set) spec.env.push_back({"TMPDIR", c.value});
    else spec.unset_env.push_back("TMPDIR");
    auto r = orva_test::run_child(spec);
    EXPECT_EQ(r.out, c.expected + "\n") << orva_test::describe(r);
  }
}

TEST(EnvSearchPaths, SplitAndJoin) {
  struct Case {
    std::string text;
    std::vector<std::string> parts;
  } cases[] = {
      {"a::b", {"a", "", "b"}},
      {"", {""}},
      {":", {"", ""}},
      {"/bin:/usr/bin", {"/bin", "/usr/bin"}},
      {"/x:", {"/x", ""}},
      {"\xFF:y", {"\xFF", "y"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    auto it = orva::env::split_paths(O(c.text));
    while (auto p = it.next()) got.push_back(S(*p));
    EXPECT_EQ(got, c.parts) << c.text;
    EXPECT_FALSE(it.next().is_some());
    std::vector<OsStr> pieces;
    for (const auto& p : c.parts) pieces.push_back(O(p));
    auto joined = orva::env::join_paths(pieces);
    ASSERT_TRUE(joined.is_ok());
    EXPECT_EQ(S(joined.value()), c.text);
  }
  EXPECT_EQ(orva_test::show<"{:?}">(orva::env::split_paths("a:b")), "SplitPaths { .. }");

  std::vector<Path> bad = {Path("/bin"), Path("/odd:dir")};
  auto e = orva::env::join_paths(bad);
  ASSERT_TRUE(e.is_err());
  EXPECT_EQ(orva_test::show<"{}">(e.error()), "path segment contains separator `:`");
  EXPECT_EQ(orva_test::show<"{}">(e.error().inner), "path segment contains separator `:`");
  EXPECT_EQ(orva_test::show<"{:?}">(e.error()), "JoinPathsError { inner: JoinPathsError }");
  std::vector<Path> none;
  auto empty = orva::env::join_paths(none);
  ASSERT_TRUE(empty.is_ok());
  EXPECT_EQ(S(empty.value()), "");
}

// The copy stops at the count or at the first null pointer, whichever
// comes first (a program may have shortened its argv in place, as gtest does
// with its own flags), and a missing vector is no arguments.
TEST(EnvArgs, CountAndNullTerminatorBothEndTheCopy) {
  static const char a[] = "a", b[] = "b\xFF", c[] = "c";
  static const orva::u8* with_hole[] = {reinterpret_cast<const orva::u8*>(a), reinterpret_cast<const orva::u8*>(b),
                                        nullptr, reinterpret_cast<const orva::u8*>(c), nullptr};
  struct Case {
    const orva::u8* const* argv;
    orva::isize count;
    const char* debug;
  } cases[] = {
      {with_hole, 4, "ArgsOs { inner: [\"a\", \"b\\xFF\"] }"},
      {with_hole, 1, "ArgsOs { inner: [\"a\"] }"},
      {with_hole, 0, "ArgsOs { inner: [] }"},
      {nullptr, 3, "ArgsOs { inner: [] }"},
  };
  for (const auto& k : cases) {
    auto r = orva_test::run_in_child([&] {
      orva::sys::args::unix::imp::ARG_VALUES = k.argv;
      orva::sys::args::unix::imp::ARG_COUNT = k.count;
      std::fprintf(stdout, "%s", orva_test::show<"{:?}">(orva::env::args_os()).c_str());
      std::fflush(stdout);
    });
    EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, k.debug);
  }
  auto r = orva_test::run_in_child([&] {
    orva::sys::args::unix::imp::ARG_VALUES = with_hole;
    orva::sys::args::unix::imp::ARG_COUNT = 2;
    auto t = orva::env::args();
    auto first = t.next();
    std::fprintf(stdout, "%.*s %s\n", (int)first->as_str().len, first->as_str().ptr,
                 orva_test::show<"{:?}">(t).c_str());
    std::fflush(stdout);
    (void)t.next();
  });
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.out, "a Args { inner: [\"b\\xFF\"] }\n");
  EXPECT_NE(r.err.find("called `Result::unwrap()` on an `Err` value: \"b\\xFF\"\n"), std::string::npos) << r.err;
}

TEST(EnvVars, TextPairsAndDebug) {
  auto r = orva_test::run_in_child([] {
    static char e0[] = "K=v", e1[] = "Q=\"q\"";
    static char* envp[] = {e0, e1, nullptr};
    environ = envp;
    auto v = orva::env::vars();
    std::fprintf(stdout, "%s\n", orva_test::show<"{:?}">(v).c_str());
    auto last = v.next_back();
    std::fprintf(stdout, "%.*s=%.*s\n", (int)last->name.as_str().len, last->name.as_str().ptr,
                 (int)last->value.as_str().len, last->value.as_str().ptr);
    std::fprintf(stdout, "%s\n", orva_test::show<"{:?}">(v).c_str());
    std::fflush(stdout);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "Vars { inner: [(\"K\", \"v\"), (\"Q\", \"\\\"q\\\"\")] }\nQ=\"q\"\nVars { inner: [(\"K\", \"v\")] }\n");
}

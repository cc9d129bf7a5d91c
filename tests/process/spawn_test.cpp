// Spawning real children on both paths: errors before and after the fork,
// the program search, inherited descriptors, SIGPIPE, process descriptors,
// output collection, exit statuses, and many spawns at once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <orva/panicking.hpp>
#include <orva/panicking/hook.hpp>
#include <orva/process.hpp>

#include "support/child.hpp"
#include "support/render.hpp"

namespace {

using orva::process::Command;
using orva::process::ExitStatus;
using orva::process::Stdio;

std::string text(const orva::vec::Vec<orva::u8>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.len());
}

int open_fds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the directory's own descriptor
}

// No child is left unreaped (each test runs in its own process under ctest;
// run alone, earlier tests reap theirs too).
bool no_children_left() {
  int w;
  return ::waitpid(-1, &w, WNOHANG) == -1 && errno == ECHILD;
}

orva::io::Result<void> ok_callback() { return {}; }

TEST(Spawn, StatusOfTrueAndFalse) {
  auto t = Command("/bin/true").status();
  ASSERT_TRUE(t.is_ok());
  EXPECT_TRUE(t.value().success());
  EXPECT_EQ(*t.value().code(), 0);
  auto f = Command("false").status();
  ASSERT_TRUE(f.is_ok());
  EXPECT_FALSE(f.value().success());
  EXPECT_EQ(orva_test::show<"{}">(f.value()), "exit status: 1");
  EXPECT_EQ(orva_test::show<"{:?}">(f.value()), "ExitStatus(unix_wait_status(256))");
  auto e = orva::process::exit_ok(f.value());
  ASSERT_TRUE(e.is_err());
  EXPECT_EQ(*e.error().code(), 1);
  EXPECT_EQ(orva_test::show<"{}">(e.error()), "process exited unsuccessfully: exit status: 1");
  EXPECT_TRUE(no_children_left());
}

TEST(Spawn, MissingProgramOnBothPaths) {
  // posix_spawnp reports it directly.
  auto fast = Command("orva-no-such-program").status();
  ASSERT_TRUE(fast.is_err());
  EXPECT_EQ(fast.error().raw_os_error(), ENOENT);
  // The fork path's child sends it over the socket pair and is reaped.
  Command c("orva-no-such-program");
  c.pre_exec(&ok_callback);
  auto forked = c.spawn();
  ASSERT_TRUE(forked.is_err());
  EXPECT_EQ(forked.error().raw_os_error(), ENOENT);
  EXPECT_EQ(forked.error().kind(), orva::io::ErrorKind::NotFound);
  EXPECT_TRUE(no_children_left());
}

TEST(Spawn, PreExecErrorsReachTheParent) {
  Command os_error("/bin/true");
  os_error.pre_exec([]() -> orva::io::Result<void> {
    return orva::Err{orva::io::Error::from_raw_os_error(EACCES)};
  });
  auto a = os_error.spawn();
  ASSERT_TRUE(a.is_err());
  EXPECT_EQ(a.error().raw_os_error(), EACCES);
  // An error without an OS code arrives as EINVAL.
  Command other("/bin/true");
  other.pre_exec([]() -> orva::io::Result<void> {
    return orva::Err{orva::io::Error::from_kind(orva::io::ErrorKind::Other)};
  });
  auto b = other.spawn();
  ASSERT_TRUE(b.is_err());
  EXPECT_EQ(b.error().raw_os_error(), EINVAL);
  // Callbacks run in order; the first error stops the rest.
  Command order("/bin/true");
  order
      .pre_exec([]() -> orva::io::Result<void> {
        return orva::Err{orva::io::Error::from_raw_os_error(EPERM)};
      })
      .pre_exec([]() -> orva::io::Result<void> {
        return orva::Err{orva::io::Error::from_raw_os_error(EBUSY)};
      });
  EXPECT_EQ(order.spawn().error().raw_os_error(), EPERM);
  EXPECT_TRUE(no_children_left());
}

TEST(Spawn, NulInAnArgumentFailsBeforeAnyProcessExists) {
  Command c("/bin/echo");
  c.arg(orva::ffi::OsStr(orva::Bytes("a\0b", 3)));
  auto r = c.spawn();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), orva::io::ErrorKind::InvalidInput);
  EXPECT_EQ(orva_test::show<"{}">(r.error()), "nul byte found in provided data");
  EXPECT_TRUE(no_children_left());
  Command env("/bin/true");
  env.env("X", orva::ffi::OsStr(orva::Bytes("\0", 1)));
  EXPECT_EQ(env.status().error().kind(), orva::io::ErrorKind::InvalidInput);
}

TEST(Spawn, ProgramIsSearchedInTheChildsPath) {
  char dir[] = "/tmp/orva-spawn-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string prog = std::string(dir) + "/orva-probe-prog";
  {
    std::ofstream f(prog);
    f << "#!/bin/sh\necho found-in-child-path\n";
  }
  chmod(prog.c_str(), 0755);
  // The parent's PATH does not have it.
  EXPECT_EQ(Command("orva-probe-prog").output().error().raw_os_error(), ENOENT);
  Command c("orva-probe-prog");
  c.env("PATH", std::string(dir).c_str());
  auto out = c.output();
  ASSERT_TRUE(out.is_ok()) << orva_test::show<"{}">(out.error());
  EXPECT_EQ(text(out.value().stdout), "found-in-child-path\n");
  EXPECT_TRUE(out.value().status.success());
  unlink(prog.c_str());
  rmdir(dir);
}

std::vector<std::string> child_fds(Command& c) {
  c.arg("/proc/self/fd");
  auto out = c.output();
  std::vector<std::string> fds;
  if (out.is_err()) return {"error"};
  std::string s = text(out.value().stdout);
  size_t at = 0;
  while (at < s.size()) {
    size_t nl = s.find('\n', at);
    fds.push_back(s.substr(at, nl - at));
    at = nl + 1;
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

TEST(Spawn, OnlyStandardAndArrangedDescriptorsAreInherited) {
  // Descriptors the library made in the parent, open across the spawns.
  auto p = orva::sys::pipe::unix::pipe();
  ASSERT_TRUE(p.is_ok());
  int extra = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // What a child may see: the parent's descriptors without close-on-exec
  // (0 to 2, and whatever this test's own parent left open for it), and the
  // lowest free number, where ls opens the directory it lists.
  std::vector<int> inherited;
  for (int fd = 0; fd < 1024; ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags != -1 && (flags & FD_CLOEXEC) == 0) inherited.push_back(fd);
  }
  int lowest = 0;
  while (std::find(inherited.begin(), inherited.end(), lowest) != inherited.end()) ++lowest;
  inherited.push_back(lowest);
  std::vector<std::string> want;
  for (int fd : inherited) want.push_back(std::to_string(fd));
  std::sort(want.begin(), want.end());
  Command fast("/bin/ls");
  EXPECT_EQ(child_fds(fast), want);
  Command forked("/bin/ls");
  forked.pre_exec(&ok_callback);
  EXPECT_EQ(child_fds(forked), want);
  Command fd_path("/bin/ls");
  fd_path.create_pidfd(true);
  EXPECT_EQ(child_fds(fd_path), want);
  // A high descriptor given for standard error becomes 2 and nothing else.
  Command arranged("/bin/ls");
  arranged.stderr(
      Stdio::from_fd(orva::os::fd::OwnedFd::from_raw_fd(::fcntl(extra, F_DUPFD_CLOEXEC, 50))));
  EXPECT_EQ(child_fds(arranged), want);
  ::close(extra);
}

// The fast path (posix_spawnp) and the fork path for the same command.
Command on_path(Command c, bool forked) {
  if (forked) c.pre_exec(&ok_callback);
  return c;
}

TEST(Spawn, WorkingDirectoryProcessGroupAndSessionOnBothPaths) {
  // The shell prints its directory, then the group and session fields of
  // its own stat line (pid (comm) state ppid pgrp session ...).
  const char* script =
      "pwd; read pid comm state ppid pgrp sid rest < /proc/$$/stat; echo $pgrp $sid";
  pid_t my_sid = ::getsid(0);
  for (bool forked : {false, true}) {
    for (int mode = 0; mode < 3; ++mode) {
      Command c("/bin/sh");
      c.arg("-c").arg(script).current_dir("/tmp").stdout(Stdio::piped());
      if (mode == 1) c.process_group(0);
      if (mode == 2) c.setsid(true);
      Command run = on_path(std::move(c), forked);
      auto child = run.spawn();
      ASSERT_TRUE(child.is_ok());
      std::string pid = std::to_string(child.value().id());
      auto out = std::move(child.value()).wait_with_output();
      ASSERT_TRUE(out.is_ok());
      std::string want_group = mode == 0 ? std::to_string(::getpgrp()) : pid;
      std::string want_sid = mode == 2 ? pid : std::to_string(my_sid);
      EXPECT_EQ(text(out.value().stdout), "/tmp\n" + want_group + " " + want_sid + "\n")
          << "forked=" << forked << " mode=" << mode;
    }
  }
  EXPECT_TRUE(no_children_left());
}

TEST(Spawn, ChildrenInheritTheSignalMaskOnBothPaths) {
  // Only dispositions are reset; a signal blocked in the spawning thread
  // stays blocked in the child.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  for (bool forked : {false, true}) {
    Command c("grep");
    c.arg("SigBlk").arg("/proc/self/status");
    auto out = on_path(std::move(c), forked).output();
    ASSERT_TRUE(out.is_ok());
    std::string s = text(out.value().stdout);
    auto at = s.find("SigBlk:");
    ASSERT_NE(at, std::string::npos) << s;
    unsigned long long mask = std::strtoull(s.c_str() + at + 7, nullptr, 16);
    EXPECT_NE(mask & (1ULL << (SIGUSR1 - 1)), 0u) << "forked=" << forked << " " << s;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

TEST(Spawn, ClearedEnvironmentOnBothPaths) {
  for (bool forked : {false, true}) {
    Command c("/usr/bin/env");
    c.env_clear().env("ORVA_ONLY", "1").env("ORVA_GONE", "x").env_remove("ORVA_GONE");
    auto out = on_path(std::move(c), forked).output();
    ASSERT_TRUE(out.is_ok());
    EXPECT_EQ(text(out.value().stdout), "ORVA_ONLY=1\n") << "forked=" << forked;
  }
}

// The Uid:, Gid: and Groups: lines a child reads from its own status file.
std::string credentials(Command& c) {
  c.arg("-E").arg("^(Uid|Gid|Groups):").arg("/proc/self/status");
  auto out = c.output();
  if (out.is_err()) return "error " + orva_test::show<"{}">(out.error());
  return text(out.value().stdout);
}

TEST(Spawn, CredentialsAreSetGroupsFirstThenGroupThenUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing credentials needs root";
  // setgid after setuid would fail: dropping the user first loses the right.
  Command all("/bin/grep");
  orva::u32 groups[] = {65534, 100};
  all.uid(65534).gid(65534).groups(orva::Slice<const orva::u32>(groups));
  EXPECT_EQ(credentials(all),
            "Uid:\t65534\t65534\t65534\t65534\n"
            "Gid:\t65534\t65534\t65534\t65534\n"
            "Groups:\t100 65534 \n");
  // A user without a group list keeps no supplementary group of the parent.
  std::vector<gid_t> saved(static_cast<size_t>(::getgroups(0, nullptr)));
  ASSERT_EQ(::getgroups(static_cast<int>(saved.size()), saved.data()),
            static_cast<int>(saved.size()));
  gid_t one = 4;
  ASSERT_EQ(::setgroups(1, &one), 0);
  Command user("/bin/grep");
  user.uid(65534);
  EXPECT_EQ(credentials(user),
            "Uid:\t65534\t65534\t65534\t65534\n"
            "Gid:\t0\t0\t0\t0\n"
            "Groups:\t \n");
  ASSERT_EQ(::setgroups(saved.size(), saved.data()), 0);
  EXPECT_TRUE(no_children_left());
}

TEST(Spawn, ChrootComesBeforeTheWorkingDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root";
  char jail[] = "/tmp/orva-jail-XXXXXX";
  ASSERT_NE(mkdtemp(jail), nullptr);
  std::string sub = std::string(jail) + "/sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  struct Case {
    const char* cwd;   // set after the root, or none
    const char* seen;  // the directory the child must be in
  } cases[] = {{nullptr, "/"}, {"/sub", "/sub"}};
  for (const Case& k : cases) {
    Command c("/bin/true");
    if (k.cwd) c.current_dir(k.cwd);
    c.chroot(jail);
    // Runs after both: a directory outside the new root reads as
    // "(unreachable)..." and fails the check.
    const char* want = k.seen;
    c.pre_exec([want]() -> orva::io::Result<void> {
      char buf[256];
      if (::getcwd(buf, sizeof buf) == nullptr || std::strcmp(buf, want) != 0)
        return orva::Err{orva::io::Error::from_raw_os_error(EXDEV)};
      return {};
    });
    // Inside the new root there is no /bin/true.
    auto r = c.spawn();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().raw_os_error(), ENOENT) << orva_test::show<"{}">(r.error());
  }
  ::rmdir(sub.c_str());
  ::rmdir(jail);
  EXPECT_TRUE(no_children_left());
}

TEST(Spawn, SigpipeIsResetInChildrenUnlessThePolicyWasChosen) {
  struct Case {
    const char* choice;
    const char* want;
  } cases[] = {
      {"0", "fast=default fork=default\n"},  // runtime default: ignored here, reset for children
      {"2", "fast=ignored fork=ignored\n"},  // an explicit ignore is inherited
      {"3", "fast=default fork=default\n"},  // an explicit default action
  };
  for (const Case& c : cases) {
    auto r = orva_test::run_child(
        orva_test::ChildSpec{.program = orva_test::program_path("process_probe"),
                             .args = {"sigpipe"},
                             .env = {{"ORVA_PROBE_SIGPIPE", c.choice}}});
    EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, c.want) << "choice " << c.choice;
  }
  // Inherit (1) with the parent ignoring SIGPIPE: the children keep it.
  auto r =
      orva_test::run_child(orva_test::ChildSpec{.program = orva_test::program_path("process_probe"),
                                                .args = {"sigpipe"},
                                                .env = {{"ORVA_PROBE_SIGPIPE", "1"}},
                                                .ignore_sigpipe = true});
  EXPECT_EQ(r.out, "fast=ignored fork=ignored\n");
}

orva_test::ChildResult probe(std::vector<std::pair<std::string, std::string>> env,
                             const char* what) {
  return orva_test::run_child(
      orva_test::ChildSpec{.program = orva_test::program_path("process_probe"),
                           .args = {what},
                           .env = std::move(env),
                           .fault_preload = true});
}

TEST(Spawn, ProcessDescriptorsThroughTheProbeAndItsFallbacks) {
  // This C library has no pidfd_spawnp: the probe settles on the fork path,
  // which passes the child's descriptor over the socket pair.
  auto fork_path = probe({{"ORVA_FAULT_SPAWN_TRACE", "1"}}, "pidfd");
  EXPECT_EQ(
      fork_path.out,
      "state=2 pidfd=yes\npid-matches=1\nstatus=exit status: 4\nsecond=exit status: 0 via pidfd\n"
      "forked pidfd=yes status=exit status: 0\n")
      << orva_test::describe(fork_path);
  EXPECT_EQ(fork_path.err, "fork\nfork\nfork\n");
  // A C library with pidfd_spawnp: the fast path makes the descriptor.
  auto spawnp =
      probe({{"ORVA_FAULT_PIDFD_SPAWNP", "works"}, {"ORVA_FAULT_SPAWN_TRACE", "1"}}, "pidfd");
  EXPECT_EQ(
      spawnp.out,
      "state=1 pidfd=yes\npid-matches=1\nstatus=exit status: 4\nsecond=exit status: 0 via pidfd\n"
      "forked pidfd=yes status=exit status: 0\n")
      << orva_test::describe(spawnp);
  EXPECT_EQ(spawnp.err, "pidfd_spawnp\npidfd_spawnp\nfork\n");
  // pidfd_spawnp present but answering ENOSYS: the fork path from then on.
  auto enosys =
      probe({{"ORVA_FAULT_PIDFD_SPAWNP", "38"}, {"ORVA_FAULT_SPAWN_TRACE", "1"}}, "pidfd");
  EXPECT_EQ(
      enosys.out,
      "state=2 pidfd=yes\npid-matches=1\nstatus=exit status: 4\nsecond=exit status: 0 via pidfd\n"
      "forked pidfd=yes status=exit status: 0\n")
      << orva_test::describe(enosys);
  EXPECT_EQ(enosys.err, "pidfd_spawnp\nfork\nfork\nfork\n");
  // A kernel without process descriptors: plain posix_spawnp, no descriptor;
  // on the fork path the child's message carries none.
  auto none = probe({{"ORVA_FAULT_PIDFD_OPEN", "38"}, {"ORVA_FAULT_SPAWN_TRACE", "1"}}, "pidfd");
  EXPECT_EQ(none.out,
            "state=3 pidfd=no pidfd was created.\nstatus=exit status: 4\nsecond=exit status: 0 "
            "without pidfd\nforked pidfd=no pidfd was created. status=exit status: 0\n")
      << orva_test::describe(none);
  EXPECT_EQ(none.err, "posix_spawnp\nposix_spawnp\nfork\n");
}

TEST(Spawn, ProbeOutOfDescriptorsIsReportedAndRetried) {
  // With every descriptor slot taken the probe's pidfd_open fails with
  // EMFILE: that error comes back and the state stays unprobed.
  auto r = orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("process_probe"), .args = {"pidfd_emfile"}});
  EXPECT_EQ(r.out,
            "full: spawn error Too many open files (os error 24) state=0\n"
            "freed: spawned state=2\n")
      << orva_test::describe(r);
}

TEST(Spawn, ChildReapedElsewhereStillReportsThroughItsDescriptor) {
  auto r = probe({}, "pidfd_reaped");
  EXPECT_EQ(r.out, "reaped=1 raw=1792\nstatus=exit status: 7\n") << orva_test::describe(r);
}

TEST(Spawn, DescriptorOfAProcessThatIsNoChildGivesNoStatus) {
  // The kernel answers the information query for a live process too, but
  // without exit information: that is no status, and the ECHILD stays.
  long fd = ::syscall(SYS_pidfd_open, ::getpid(), 0);
  ASSERT_GE(fd, 0);
  auto self = orva::sys::pal::unix::linux::pidfd::PidFd::from_raw_fd(static_cast<int>(fd));
  for (int options : {WEXITED, WEXITED | WNOHANG}) {
    auto r = self.waitid(options);
    ASSERT_TRUE(r.is_err()) << options;
    EXPECT_EQ(r.error().raw_os_error(), ECHILD);
  }
}

TEST(Spawn, SecondWaitUsesTheCachedStatus) {
  auto r = probe({}, "wait_twice");
  EXPECT_EQ(r.out, "first=exit status: 5 second=exit status: 5 kill=ok\n");
  // One wait system call for the two waits.
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  char log[] = "/tmp/orva-strace-XXXXXX";
  int fd = mkstemp(log);
  ::close(fd);
  auto t = orva_test::run_child(
      orva_test::ChildSpec{.program = "/usr/bin/strace",
                           .args = {"-qq", "-e", "trace=wait4,waitid", "-o", log,
                                    orva_test::program_path("process_probe"), "wait_twice"}});
  ASSERT_EQ(t.exit_code, 0) << orva_test::describe(t);
  std::ifstream in(log);
  std::string line;
  int waits = 0;
  while (std::getline(in, line))
    if (line.rfind("wait4(", 0) == 0 || line.rfind("waitid(", 0) == 0) ++waits;
  unlink(log);
  EXPECT_EQ(waits, 1);
}

TEST(Spawn, PanicInPreExecAbortsTheChildWithTheAlwaysAbortReport) {
  auto r = probe({}, "panic_pre_exec");
  // The child dies before it can report anything; the parent sees SIGABRT.
  EXPECT_EQ(r.out, "status signal=6\n") << orva_test::describe(r);
  EXPECT_NE(r.err.find("aborting due to panic at "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("callback exploded"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("panicked at"), std::string::npos) << "the hook must not run: " << r.err;
}

TEST(Spawn, ExecReplacesTheProcessOrReturnsItsError) {
  auto r = probe({}, "exec_missing");
  EXPECT_EQ(r.out, "exec error No such file or directory (os error 2)\n");
  auto ok = probe({}, "exec_ok");
  EXPECT_EQ(ok.out, "replaced\n") << orva_test::describe(ok);
  EXPECT_EQ(ok.exit_code, 9);
}

TEST(Spawn, BothOutputsOfAMebibyteEachWithoutDeadlock) {
  Command c("/bin/sh");
  c.arg("-c").arg(
      "head -c 1048576 /dev/zero | tr '\\0' o; head -c 1048576 /dev/zero | tr '\\0' e >&2; exit 3");
  auto out = c.output();
  ASSERT_TRUE(out.is_ok());
  EXPECT_EQ(out.value().stdout.len(), 1048576u);
  EXPECT_EQ(out.value().stderr.len(), 1048576u);
  EXPECT_EQ(text(out.value().stdout), std::string(1048576, 'o'));
  EXPECT_EQ(text(out.value().stderr), std::string(1048576, 'e'));
  EXPECT_EQ(*out.value().status.code(), 3);
  auto ok = std::move(out.value()).exit_ok();
  ASSERT_TRUE(ok.is_err());
  EXPECT_EQ(*ok.error().code(), 3);
  // Standard input of output() is /dev/null: cat ends at once.
  auto cat = Command("cat").output();
  ASSERT_TRUE(cat.is_ok());
  EXPECT_EQ(cat.value().stdout.len(), 0u);
  EXPECT_TRUE(no_children_left());
}

TEST(Spawn, PipesToAndFromAChild) {
  Command c("cat");
  c.stdin(Stdio::piped()).stdout(Stdio::piped());
  auto child = c.spawn();
  ASSERT_TRUE(child.is_ok());
  ASSERT_TRUE(child.value().stdin.is_some());
  EXPECT_EQ(orva_test::show<"{:?}">(child.value()),
            "Child { stdin: Some(ChildStdin { .. }), stdout: Some(ChildStdout { .. }), stderr: "
            "None, .. }");
  const char msg[] = "through the pipe";
  EXPECT_EQ(child.value().stdin->write(orva::Bytes(msg, sizeof msg - 1)).value(), sizeof msg - 1);
  auto out = std::move(child.value()).wait_with_output();
  ASSERT_TRUE(out.is_ok());
  EXPECT_EQ(text(out.value().stdout), msg);
  EXPECT_EQ(orva_test::show<"{:?}">(out.value()),
            "Output { status: ExitStatus(unix_wait_status(0)), stdout: \"through the pipe\", "
            "stderr: \"\" }");
  orva::process::Output raw{ExitStatus::from_raw(0), orva::vec::Vec<orva::u8>(),
                            orva::vec::Vec<orva::u8>()};
  raw.stdout.push(0xff);
  raw.stdout.push(1);
  EXPECT_EQ(orva_test::show<"{:?}">(raw),
            "Output { status: ExitStatus(unix_wait_status(0)), stdout: [255, 1], stderr: \"\" }");
}

TEST(Spawn, TryWaitKillAndStatusesOfRealSignals) {
  Command c("sleep");
  c.arg("30");
  auto child = c.spawn();
  ASSERT_TRUE(child.is_ok());
  auto running = child.value().try_wait();
  ASSERT_TRUE(running.is_ok());
  EXPECT_TRUE(running.value().is_none());
  EXPECT_TRUE(child.value().handle.cached_status().is_none());
  ASSERT_TRUE(child.value().kill().is_ok());
  auto s = child.value().wait();
  ASSERT_TRUE(s.is_ok());
  EXPECT_EQ(orva_test::show<"{}">(s.value()), "signal: 9 (SIGKILL)");
  EXPECT_EQ(*s.value().signal(), 9);
  // Reaped: a kill sends nothing and succeeds.
  EXPECT_TRUE(child.value().kill().is_ok());
  auto again = child.value().try_wait();
  EXPECT_EQ(*again.value(), s.value());

  struct Case {
    const char* script;
    const char* want;
  } cases[] = {
      {"exit 3", "exit status: 3"},
      {"kill -TERM $$", "signal: 15 (SIGTERM)"},
      {"kill -USR2 $$", "signal: 12 (SIGUSR2)"},
      {"kill -PIPE $$", "signal: 13 (SIGPIPE)"},
  };
  for (const Case& k : cases) {
    Command sh("/bin/sh");
    sh.arg("-c").arg(k.script);
    auto st = sh.status();
    ASSERT_TRUE(st.is_ok());
    EXPECT_EQ(orva_test::show<"{}">(st.value()), k.want);
  }
  // A core dump where this machine allows one.
  Command seg("/bin/sh");
  seg.arg("-c").arg("ulimit -c unlimited; cd /tmp && kill -SEGV $$").pre_exec(&ok_callback);
  auto st = seg.status();
  ASSERT_TRUE(st.is_ok());
  std::string shown = orva_test::show<"{}">(st.value());
  EXPECT_TRUE(shown == "signal: 11 (SIGSEGV) (core dumped)" || shown == "signal: 11 (SIGSEGV)")
      << shown;
  EXPECT_TRUE(no_children_left());
}

TEST(Spawn, StoppedAndContinuedThroughTheProcessDescriptor) {
  Command c("/bin/sh");
  // The child waits for its input to close after it has been continued, so
  // it cannot exit (and drop the continued event) before the parent looks.
  c.arg("-c").arg("kill -STOP $$; read x; exit 0").stdin(Stdio::piped()).create_pidfd(true);
  auto child = c.spawn();
  ASSERT_TRUE(child.is_ok());
  auto fd = child.value().pidfd();
  ASSERT_TRUE(fd.is_ok());
  auto stopped = fd.value()->waitid(WSTOPPED);
  ASSERT_TRUE(stopped.is_ok());
  EXPECT_EQ(orva_test::show<"{}">(*stopped.value()),
            "stopped (not terminated) by signal: 19 (SIGSTOP)");
  ASSERT_TRUE(child.value().send_signal(SIGCONT).is_ok());
  auto cont = fd.value()->waitid(WCONTINUED);
  ASSERT_TRUE(cont.is_ok());
  EXPECT_EQ(orva_test::show<"{}">(*cont.value()), "continued (WIFCONTINUED)");
  EXPECT_EQ(child.value().wait().value().into_raw(), 0);
}

TEST(ExitStatus, TextsOfEveryKindOfRawStatus) {
  struct Case {
    int raw;
    const char* display;
  } cases[] = {
      {0, "exit status: 0"},
      {3 << 8, "exit status: 3"},
      {255 << 8, "exit status: 255"},
      {9, "signal: 9 (SIGKILL)"},
      {11 | 0x80, "signal: 11 (SIGSEGV) (core dumped)"},
      {1, "signal: 1 (SIGHUP)"},
      {16, "signal: 16 (SIGSTKFLT)"},
      {31, "signal: 31 (SIGSYS)"},
      {40, "signal: 40"},
      {(19 << 8) | 0x7F, "stopped (not terminated) by signal: 19 (SIGSTOP)"},
      {(40 << 8) | 0x7F, "stopped (not terminated) by signal: 40"},
      {0xFFFF, "continued (WIFCONTINUED)"},
  };
  for (const Case& c : cases) {
    ExitStatus s = ExitStatus::from_raw(c.raw);
    EXPECT_EQ(orva_test::show<"{}">(s), c.display) << c.raw;
  }
  // Every signal name in order.
  const char* names[] = {"HUP",  "INT",    "QUIT", "ILL",   "TRAP", "ABRT", "BUS",  "FPE",
                         "KILL", "USR1",   "SEGV", "USR2",  "PIPE", "ALRM", "TERM", "STKFLT",
                         "CHLD", "CONT",   "STOP", "TSTP",  "TTIN", "TTOU", "URG",  "XCPU",
                         "XFSZ", "VTALRM", "PROF", "WINCH", "IO",   "PWR",  "SYS"};
  for (int sig = 1; sig <= 31; ++sig)
    EXPECT_EQ(orva_test::show<"{}">(ExitStatus::from_raw(sig)),
              "signal: " + std::to_string(sig) + " (SIG" + names[sig - 1] + ")");
  EXPECT_EQ(orva_test::show<"{:?}">(orva::process::ExitCode(3)), "ExitCode(unix_exit_status(3))");
  auto err = orva::process::ExitStatusError::from_raw(9);
  EXPECT_FALSE(err.code().is_some());
  EXPECT_EQ(orva_test::show<"{:?}">(err), "ExitStatusError(unix_wait_status(9))");
  orva::panicking::set_hook_fn([](const orva::panic::PanicHookInfo&) {});
  auto zero = orva::panic::catch_unwind([] { (void)orva::process::ExitStatusError::from_raw(0); });
  orva::panicking::take_hook().destroy();
  ASSERT_TRUE(zero.is_err());
  orva::Str m = orva::panicking::payload_as_str(zero.error().as_ref());
  EXPECT_EQ(std::string(m.ptr, m.len),
            "<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error");
  zero.error().destroy();
}

TEST(ExitStatus, UnrecognisedStatusShowsDecimalAndHex) {
  // Raw values no kernel produces for a child.
  EXPECT_EQ(orva_test::show<"{}">(ExitStatus::from_raw(0x1FFFF)),
            "unrecognised wait status: 131071 0x1ffff");
}

TEST(Spawn, SixtyFourThreadsOfAHundredChildrenEach) {
  int before = open_fds();
  std::atomic<int> ok{0}, bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 64; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        Command c(i % 2 ? "/bin/true" : "/bin/false");
        if (t % 4 == 0) c.pre_exec(&ok_callback);  // some on the fork path
        if (t % 4 == 1) c.stdout(Stdio::piped());
        auto s = c.status();
        if (s.is_ok() && s.value().success() == (i % 2 == 1))
          ok.fetch_add(1);
        else
          bad.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 6400);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(open_fds(), before);
  EXPECT_TRUE(no_children_left());
}

}  // namespace

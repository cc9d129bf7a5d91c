// Child processes seen from a whole program. The SIGPIPE choice handed to
// the runtime entry comes from ORVA_PROBE_SIGPIPE (0 to 3, default 0); the
// first argument picks the scenario, results go to standard output.
//   sigpipe             SIGPIPE as the children see it, fast path and fork path
//   pidfd               a child with a process descriptor: path taken, probe state
//   pidfd_reaped        a child reaped behind the handle's back, then waited for
//   wait_twice          two waits of one child
//   panic_pre_exec      a pre-exec function that panics in the child
//   exec_missing        replacing this process with a missing program
//   exec_ok             replacing this process, with a changed environment
//   pidfd_emfile        the descriptor probe while no descriptor slot is free
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <orva/fmt/args.hpp>
#include <orva/io/error.hpp>
#include <orva/panicking.hpp>
#include <orva/process.hpp>
#include <orva/rt.hpp>
#include <orva/sys/args/unix.hpp>

namespace {

using orva::process::Command;
using orva::process::Stdio;
namespace pu = orva::sys::process::unix::unix;

std::string arg(int i) {
  using namespace orva::sys::args::unix::imp;
  return i < ARG_COUNT ? reinterpret_cast<const char*>(ARG_VALUES[i]) : "";
}

std::string text(const orva::vec::Vec<orva::u8>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.len());
}

template <typename T>
std::string show(const T& v) {
  struct Sink {
    std::string s;
    orva::fmt::Result write_str(orva::Str t) {
      s.append(t.ptr, t.len);
      return orva::fmt::RESULT_OK;
    }
  } sink;
  (void)orva::fmt::write(orva::fmt::Write::of(sink), orva::fmt::format_args<"{}">(v));
  return sink.s;
}

// The SigIgn mask of a child as a number.
unsigned long long sigign(Command& c) {
  auto out = c.output();
  if (out.is_err()) return ~0ULL;
  std::string s = text(out.value().stdout);
  auto at = s.find("SigIgn:");
  if (at == std::string::npos) return ~0ULL;
  return std::strtoull(s.c_str() + at + 7, nullptr, 16);
}

int sigpipe_scenario() {
  Command fast("grep");
  fast.arg("SigIgn").arg("/proc/self/status");
  Command forked("grep");
  forked.arg("SigIgn").arg("/proc/self/status").pre_exec([]() -> orva::io::Result<void> {
    return {};
  });
  unsigned long long a = sigign(fast), b = sigign(forked);
  const unsigned long long bit = 1ULL << (SIGPIPE - 1);
  std::printf("fast=%s fork=%s\n", (a & bit) ? "ignored" : "default",
              (b & bit) ? "ignored" : "default");
  return 0;
}

int pidfd_scenario() {
  Command c("/bin/sh");
  c.arg("-c").arg("exit 4").create_pidfd(true);
  auto child = c.spawn();
  if (child.is_err()) {
    std::printf("spawn error %s\n", show(child.error()).c_str());
    return 0;
  }
  auto fd = child.value().pidfd();
  int state = pu::PIDFD_SPAWN_STATE.load();
  std::printf("state=%d pidfd=%s\n", state, fd.is_ok() ? "yes" : show(fd.error()).c_str());
  if (fd.is_ok()) {
    auto pid = fd.value()->pid();
    std::printf("pid-matches=%d\n",
                pid.is_ok() && pid.value() == static_cast<int>(child.value().id()));
  }
  auto s = child.value().wait();
  std::printf("status=%s\n", s.is_ok() ? show(s.value()).c_str() : show(s.error()).c_str());
  // A second spawn reads the state without probing again.
  Command d("/bin/true");
  d.create_pidfd(true);
  auto again = d.spawn();
  if (again.is_ok()) {
    auto r = std::move(again.value()).into_pidfd();
    if (r.is_ok()) {
      auto st = r.value().wait();
      std::printf("second=%s via pidfd\n", st.is_ok() ? show(st.value()).c_str() : "error");
    } else {
      auto st = r.error().wait();
      std::printf("second=%s without pidfd\n", st.is_ok() ? show(st.value()).c_str() : "error");
    }
  }
  // The fork path: the child sends its descriptor, or an empty message
  // when it cannot open one.
  Command e("/bin/true");
  e.create_pidfd(true).pre_exec([]() -> orva::io::Result<void> { return {}; });
  auto forked = e.spawn();
  if (forked.is_ok()) {
    auto fd = forked.value().pidfd();
    auto st = forked.value().wait();
    std::printf("forked pidfd=%s status=%s\n", fd.is_ok() ? "yes" : show(fd.error()).c_str(),
                st.is_ok() ? show(st.value()).c_str() : "error");
  }
  return 0;
}

int pidfd_reaped_scenario() {
  Command c("/bin/sh");
  c.arg("-c").arg("exit 7").create_pidfd(true);
  auto child = c.spawn();
  if (child.is_err()) return 1;
  if (child.value().pidfd().is_err()) {
    std::printf("no pidfd\n");
    return 0;
  }
  int w = 0;
  pid_t got = ::waitpid(static_cast<pid_t>(child.value().id()), &w, 0);
  std::printf("reaped=%d raw=%d\n", got > 0, w);
  auto s = child.value().wait();
  std::printf("status=%s\n", s.is_ok() ? show(s.value()).c_str() : show(s.error()).c_str());
  return 0;
}

int wait_twice_scenario() {
  Command c("/bin/sh");
  c.arg("-c").arg("exit 5");
  auto child = c.spawn();
  if (child.is_err()) return 1;
  auto a = child.value().wait();
  auto b = child.value().wait();
  auto k = child.value().kill();
  std::printf("first=%s second=%s kill=%s\n", show(a.value()).c_str(), show(b.value()).c_str(),
              k.is_ok() ? "ok" : "error");
  return 0;
}

int panic_pre_exec_scenario() {
  Command c("/bin/true");
  c.pre_exec([]() -> orva::io::Result<void> {
    orva::panicking::panic("callback exploded", ORVA_LOCATION());
  });
  auto child = c.spawn();
  if (child.is_err()) {
    std::printf("spawn error %s\n", show(child.error()).c_str());
    return 0;
  }
  auto s = child.value().wait();
  std::printf("status signal=%d\n", s.is_ok() && s.value().signal() ? *s.value().signal() : 0);
  return 0;
}

// Every descriptor slot taken under a small limit, then one freed.
int pidfd_emfile_scenario() {
  struct rlimit lim = {64, 64};
  ::setrlimit(RLIMIT_NOFILE, &lim);
  std::vector<int> filler;
  for (;;) {
    int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (fd == -1) break;
    filler.push_back(fd);
  }
  Command c("/bin/true");
  c.create_pidfd(true);
  auto a = c.spawn();
  std::printf("full: %s%s state=%d\n", a.is_ok() ? "spawned" : "spawn error ",
              a.is_ok() ? "" : show(a.error()).c_str(), pu::PIDFD_SPAWN_STATE.load());
  for (int fd : filler) ::close(fd);
  auto b = c.spawn();
  std::printf("freed: %s state=%d\n", b.is_ok() ? "spawned" : "spawn error",
              pu::PIDFD_SPAWN_STATE.load());
  if (b.is_ok()) (void)b.value().wait();
  return 0;
}

int exec_ok_scenario() {
  Command c("/bin/sh");
  c.arg("-c").arg("echo \"$ORVA_EXEC_VAR\"; exit 9").env("ORVA_EXEC_VAR", "replaced");
  orva::io::Error e = c.exec();
  std::printf("exec error %s\n", show(e).c_str());
  return 0;
}

int exec_missing_scenario() {
  Command c("orva-no-such-program-anywhere");
  orva::io::Error e = c.exec();
  std::printf("exec error %s\n", show(e).c_str());
  return 0;
}

orva::i32 run() {
  std::string what = arg(1);
  if (what == "sigpipe") return sigpipe_scenario();
  if (what == "pidfd") return pidfd_scenario();
  if (what == "pidfd_reaped") return pidfd_reaped_scenario();
  if (what == "wait_twice") return wait_twice_scenario();
  if (what == "panic_pre_exec") return panic_pre_exec_scenario();
  if (what == "exec_missing") return exec_missing_scenario();
  if (what == "exec_ok") return exec_ok_scenario();
  if (what == "pidfd_emfile") return pidfd_emfile_scenario();
  std::printf("unknown scenario\n");
  return 2;
}

}  // namespace

extern "C" int main(int argc, char** argv) {
  const char* choice = std::getenv("ORVA_PROBE_SIGPIPE");
  orva::u8 sigpipe = choice ? static_cast<orva::u8>(std::atoi(choice)) : 0;
  static const orva::rt::MainFnVTable table = {[](void*) {}, 0, 1,
                                               [](const void*) -> orva::i32 { return run(); }};
  orva::rt::MainFn f{nullptr, &table};
  return static_cast<int>(orva::rt::lang_start_internal(
      f, argc, reinterpret_cast<const orva::u8* const*>(argv), sigpipe));
}

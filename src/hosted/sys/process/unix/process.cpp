// Waiting for and signalling children, process descriptors, exit-status
// texts and the collection of a child's two output pipes.
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <orva/fmt/args.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/sys/pal/unix/linux/pidfd.hpp>
#include <orva/sys/process/unix/unix.hpp>

#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::sys::pal::unix::linux::pidfd {

using pal::unix::cvt;
using pal::unix::cvt_r;

namespace {
// The kernel's pidfd information record, first version (64 bytes).
struct PidfdInfo {
  u64 mask;
  u64 cgroupid;
  u32 pid;
  u32 tgid;
  u32 ppid;
  u32 ids[8];
  i32 exit_code;
};
// The kernel fills the record by offset: 8 + 8 bytes put pid at 16, and three u32 plus eight ids
// (44 bytes) put exit_code at 60.
static_assert(sizeof(PidfdInfo) == 64 && offsetof(PidfdInfo, pid) == 16 &&
              offsetof(PidfdInfo, exit_code) == 60);

using PidfdGetpidFn = int (*)(int);
PidfdGetpidFn pidfd_getpid_fn() {
  // Looked up once, on the first call. Null means the C library has no such function.
  static void* f = ::dlsym(RTLD_DEFAULT, "pidfd_getpid");
  return reinterpret_cast<PidfdGetpidFn>(f);
}
}  // namespace

orva::io::Result<i32> PidFd::pid(os::fd::RawFd fd) {
  PidfdInfo info = {};
  info.mask = PIDFD_INFO_PID;
  if (::ioctl(fd, PIDFD_GET_INFO, &info) == 0) return static_cast<i32>(info.pid);
  // Saved before pidfd_getpid_fn(), whose dlsym call may change errno.
  int code = errno;
  // These two codes are what a kernel without this request answers, so the C library's own lookup
  // is tried. Other errors are returned as they stand.
  if ((code == EINVAL || code == ENOTTY) && pidfd_getpid_fn() != nullptr) {
    int p = pidfd_getpid_fn()(fd);
    if (p == -1) return Err{orva::io::Error::last_os_error()};
    return p;
  }
  return Err{orva::io::Error::from_raw_os_error(code)};
}

orva::io::Result<void> PidFd::send_signal(i32 sig, u32 flags) const {
  auto r = cvt(::syscall(SYS_pidfd_send_signal, fd_.as_raw_fd(), sig, nullptr, flags));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

namespace {
// A raw wait status rebuilt from waitid's code and status.
i32 raw_from_siginfo(int code, int status) {
  // waitid splits the status into a code and a value, while ExitStatus takes waitpid's packed
  // form. Exit code 3 becomes 0x300, SIGKILL stays 9, SIGSEGV with a core dump is 11 | 0x80 =
  // 0x8B, and a stop by SIGSTOP (19) is 0x137F.
  switch (code) {
    case CLD_EXITED:
      return (status & 0xFF) << 8;
    case CLD_KILLED:
      return status;
    case CLD_DUMPED:
      return status | 0x80;
    case CLD_TRAPPED:
    case CLD_STOPPED:
      return ((status & 0xFF) << 8) + 0x7F;
    case CLD_CONTINUED:
      return 0xFFFF;
  }
  panicking::panic(
      "internal error: entered unreachable code: waitid() should only return the above codes",
      ORVA_LOCATION());
}
}  // namespace

orva::io::Result<Option<ExitStatus>> PidFd::waitid(int options) const {
  // Must start zeroed: under WNOHANG with nothing to report si_pid stays 0, which the check below
  // turns into None.
  siginfo_t info = {};
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_.as_raw_fd()), &info,
               options) == -1) {
    int code = errno;
    if (code != ECHILD) return Err{orva::io::Error::from_raw_os_error(code)};
    // Reaped by someone else: the kernel may still hold the exit status.
    PidfdInfo pi = {};
    pi.mask = PIDFD_INFO_EXIT;
    // The request can succeed without exit data, so the returned mask decides. exit_code is
    // already in raw wait form and needs no rebuilding.
    if (::ioctl(fd_.as_raw_fd(), PIDFD_GET_INFO, &pi) == 0 && (pi.mask & PIDFD_INFO_EXIT) != 0)
      return Option<ExitStatus>(ExitStatus(pi.exit_code));
    return Err{orva::io::Error::from_raw_os_error(ECHILD)};
  }
  if (info.si_pid == 0) return Option<ExitStatus>();
  return Option<ExitStatus>(ExitStatus(raw_from_siginfo(info.si_code, info.si_status)));
}

orva::io::Result<ExitStatus> PidFd::wait() const {
  auto r = waitid(WEXITED);
  if (r.is_err()) return Err{r.take_error()};
  if (!r.value())
    panicking::panic(
        "internal error: entered unreachable code: waitid with WEXITED should not return None",
        ORVA_LOCATION());
  return *r.value();
}

orva::io::Result<Option<ExitStatus>> PidFd::try_wait() const { return waitid(WEXITED | WNOHANG); }

}  // namespace orva::sys::pal::unix::linux::pidfd

namespace orva::sys::process::unix::unix {

using pal::unix::cvt;
using pal::unix::cvt_r;

// 0 means not probed yet, 1 that pidfd_spawnp works, 2 that a descriptor needs fork and exec, and
// 3 that no descriptor can be opened, so posix_spawnp runs without one. posix_spawn_path() sets
// it.
std::atomic<u8> PIDFD_SPAWN_STATE{0};

orva::io::Result<ExitStatus> Process::wait() {
  // A reaped child cannot be waited for again, and its pid may be given to another process. The
  // stored status answers later calls and ends the use of pid_.
  if (status_) return *status_;
  if (pidfd_) {
    auto r = pidfd_->waitid(WEXITED);
    if (r.is_err()) return Err{r.take_error()};
    if (!r.value())
      panicking::panic(
          "internal error: entered unreachable code: waitid with WEXITED should not return None",
          ORVA_LOCATION());
    status_ = *r.value();
    return *status_;
  }
  int w = 0;
  auto r = cvt_r([&] { return ::waitpid(pid_, &w, 0); });
  if (r.is_err()) return Err{r.take_error()};
  status_ = ExitStatus(w);
  return *status_;
}

// None means the child is still running. A finished child is reaped here, and its status is stored
// so that wait() and the signal methods see it.
orva::io::Result<Option<ExitStatus>> Process::try_wait() {
  if (status_) return Option<ExitStatus>(*status_);
  if (pidfd_) {
    auto r = pidfd_->waitid(WEXITED | WNOHANG);
    if (r.is_err()) return Err{r.take_error()};
    if (r.value()) status_ = *r.value();
    return r.value();
  }
  int w = 0;
  auto r = cvt(::waitpid(pid_, &w, WNOHANG));
  if (r.is_err()) return Err{r.take_error()};
  // Under WNOHANG waitpid returns 0 when the child has not exited, and w then holds no status.
  if (r.value() == 0) return Option<ExitStatus>();
  status_ = ExitStatus(w);
  return Option<ExitStatus>(*status_);
}

orva::io::Result<void> Process::send_signal(i32 sig) {
  // Once the child is reaped its pid may belong to an unrelated process, so the call succeeds
  // without sending.
  if (status_) return {};
  if (pidfd_) return pidfd_->send_signal(sig, 0);
  auto r = cvt(::kill(pid_, sig));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

// Without a descriptor pid_ serves as the group id, so the child must lead its own group, as it
// does after a pgroup setting of 0.
orva::io::Result<void> Process::send_process_group_signal(i32 sig) {
  if (status_) return {};
  if (pidfd_) return pidfd_->send_signal(sig, pal::unix::linux::pidfd::PIDFD_SIGNAL_PROCESS_GROUP);
  auto r = cvt(::killpg(pid_, sig));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

namespace {
orva::io::Result<void> set_nonblocking(int fd, bool on) {
  int v = on ? 1 : 0;
  auto r = cvt(::ioctl(fd, FIONBIO, &v));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}
bool would_block(const orva::io::Error& e) { return e.raw_os_error() == EAGAIN; }

// The rest of the other pipe, read in blocking mode.
orva::io::Result<void> finish(const pipe::unix::AnonPipe& p, vec::Vec<u8>& buf) {
  // With one pipe left the child cannot be stuck on the other, so a blocking read to end of file
  // is enough and needs no polling.
  if (auto r = set_nonblocking(p.as_raw_fd(), false); r.is_err()) return r;
  auto n = p.read_to_end(buf);
  if (n.is_err()) return Err{n.take_error()};
  return {};
}
}  // namespace

// Drains both pipes together. Reading one to its end first could deadlock: the child blocks once
// the other pipe's buffer is full and so does not close the first. The pipes are taken by value
// and close on return.
orva::io::Result<void> read_output(pipe::unix::AnonPipe out, vec::Vec<u8>& out_buf,
                                   pipe::unix::AnonPipe err, vec::Vec<u8>& err_buf) {
  if (auto r = set_nonblocking(out.as_raw_fd(), true); r.is_err()) return r;
  if (auto r = set_nonblocking(err.as_raw_fd(), true); r.is_err()) return r;
  // POLLIN is requested, but poll also reports POLLHUP and POLLERR unasked, so the loop compares
  // revents with 0 and does not test one bit.
  struct pollfd fds[2] = {{out.as_raw_fd(), POLLIN, 0}, {err.as_raw_fd(), POLLIN, 0}};
  for (;;) {
    auto r = cvt_r([&] { return ::poll(fds, 2, -1); });
    if (r.is_err()) return Err{r.take_error()};
    if (fds[0].revents != 0) {
      auto n = out.read_to_end(out_buf);
      // Success means end of file, and the other pipe is then read to its end. EAGAIN means
      // drained for now, and the loop polls again.
      if (n.is_ok()) return finish(err, err_buf);
      if (!would_block(n.error())) return Err{n.take_error()};
    }
    if (fds[1].revents != 0) {
      auto n = err.read_to_end(err_buf);
      if (n.is_ok()) return finish(out, out_buf);
      if (!would_block(n.error())) return Err{n.take_error()};
    }
  }
}

// --- exit statuses ----------------------------------------------------------------

Str signal_name_part(i32 sig) {
  // Indexed by Linux signal number, with an unused entry at 0. The names start with a space so
  // that they can follow the number directly, as in "9 (SIGKILL)".
  static constexpr Str NAMES[32] = {
      "",           " (SIGHUP)",  " (SIGINT)",    " (SIGQUIT)", " (SIGILL)",    " (SIGTRAP)",
      " (SIGABRT)", " (SIGBUS)",  " (SIGFPE)",    " (SIGKILL)", " (SIGUSR1)",   " (SIGSEGV)",
      " (SIGUSR2)", " (SIGPIPE)", " (SIGALRM)",   " (SIGTERM)", " (SIGSTKFLT)", " (SIGCHLD)",
      " (SIGCONT)", " (SIGSTOP)", " (SIGTSTP)",   " (SIGTTIN)", " (SIGTTOU)",   " (SIGURG)",
      " (SIGXCPU)", " (SIGXFSZ)", " (SIGVTALRM)", " (SIGPROF)", " (SIGWINCH)",  " (SIGIO)",
      " (SIGPWR)",  " (SIGSYS)"};
  // Real-time signals, from 32 up, have no name here and print as a bare number.
  if (sig < 1 || sig > 31) return "";
  return NAMES[sig];
}

// Raw zero is a normal exit with code 0; letting it through would break the rule that this type
// holds failures.
ExitStatusError ExitStatusError::from_raw(i32 raw) {
  if (raw == 0)
    panicking::panic("<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error",
                     ORVA_LOCATION());
  return ExitStatusError(ExitStatus(raw));
}

// Raw 0x100 gives code 1; raw 9, a death by SIGKILL, gives None.
Option<i32> ExitStatusError::code() const {
  Option<i32> c = status_.code();
  if (!c) return None;
  if (*c == 0) {
    // A normal exit with code 0 has raw value 0, which is no error value.
    panicking::panic("called `Result::unwrap()` on an `Err` value: TryFromIntError(())",
                     ORVA_LOCATION());
  }
  return c;
}

}  // namespace orva::sys::process::unix::unix

namespace orva::fmt {

namespace pu = sys::process::unix::unix;

// Raw 0x8B prints "signal: 11 (SIGSEGV) (core dumped)" and 0x137F prints "stopped (not terminated)
// by signal: 19 (SIGSTOP)". The raw value is shown when none of the accessors recognises it.
Result Display<pu::ExitStatus>::fmt(const pu::ExitStatus& s, Formatter& f) {
  if (auto c = s.code()) {
    i32 code = *c;
    return f.write_fmt(fmt::format_args<"exit status: {}">(code));
  }
  if (auto sig = s.signal()) {
    i32 n = *sig;
    Str name = pu::signal_name_part(n);
    Str core = s.core_dumped() ? Str(" (core dumped)") : Str("");
    return f.write_fmt(fmt::format_args<"signal: {}{}{}">(n, name, core));
  }
  if (auto sig = s.stopped_signal()) {
    i32 n = *sig;
    Str name = pu::signal_name_part(n);
    return f.write_fmt(fmt::format_args<"stopped (not terminated) by signal: {}{}">(n, name));
  }
  if (s.continued()) return f.write_str("continued (WIFCONTINUED)");
  i32 raw = s.into_raw();
  return f.write_fmt(fmt::format_args<"unrecognised wait status: {} {:#x}">(raw, raw));
}

Result Debug<pu::ExitStatus>::fmt(const pu::ExitStatus& s, Formatter& f) {
  i32 raw = s.into_raw();
  return f.debug_tuple_field1_finish("unix_wait_status", DynDebug::of(raw));
}

Result Display<pu::ExitStatusError>::fmt(const pu::ExitStatusError& e, Formatter& f) {
  // Reuses the text of ExitStatus: raw 0x100 gives "process exited unsuccessfully: exit status:
  // 1".
  pu::ExitStatus s = e.status();
  return f.write_fmt(fmt::format_args<"process exited unsuccessfully: {}">(s));
}

Result Debug<pu::ExitCode>::fmt(const pu::ExitCode& c, Formatter& f) {
  i32 v = c.as_i32();
  return f.debug_tuple_field1_finish("unix_exit_status", DynDebug::of(v));
}

Result Debug<sys::pal::unix::linux::pidfd::PidFd>::fmt(const sys::pal::unix::linux::pidfd::PidFd& p,
                                                       Formatter& f) {
  return f.debug_tuple_field1_finish("PidFd", DynDebug::of(p.as_inner()));
}

}  // namespace orva::fmt

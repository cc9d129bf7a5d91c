// Starting a child: posix_spawnp (or pidfd_spawnp for a process descriptor)
// when it can do everything the command asks, otherwise fork and exec with a
// close-on-exec socket pair that carries the child's exec failure back.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gnu/libc-version.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <orva/fmt/args.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panicking.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/panicking/panic_count.hpp>
#include <orva/rt.hpp>
#include <orva/sys/env/unix.hpp>
#include <orva/sys/process/unix/common.hpp>
#include <orva/sys/process/unix/unix.hpp>

#include "hosted/rt/fatal.hpp"
#include "hosted/sys/pal/unix/cvt.hpp"

extern "C" {
// Not every C library version has these; a null address means absent.
int posix_spawn_file_actions_addchdir_np(posix_spawn_file_actions_t*, const char*)
    __attribute__((weak));
int posix_spawn_file_actions_addchdir(posix_spawn_file_actions_t*, const char*)
    __attribute__((weak));
extern char** environ;
}

namespace orva::sys::process::unix::common {

using ::orva::sys::process::unix::unix::PidFd;
using ::orva::sys::process::unix::unix::PIDFD_SPAWN_STATE;
using ::orva::sys::process::unix::unix::Process;
using pal::unix::cvt;
using pal::unix::cvt_nz;
using pal::unix::cvt_r;

namespace {

using PidfdSpawnpFn = int (*)(int*, const char*, const posix_spawn_file_actions_t*,
                              const posix_spawnattr_t*, char* const*, char* const*);

// pidfd_spawnp is looked up at run time: linking it would tie the library
// to C library versions that have it.
PidfdSpawnpFn pidfd_spawnp_fn() {
  // looked is kept apart from cached because null is a valid answer. Two threads may both do the
  // lookup and store the same pointer. The release store on looked pairs with the acquire load, so
  // a thread that sees true also sees the pointer.
  static std::atomic<void*> cached{nullptr};
  static std::atomic<bool> looked{false};
  if (!looked.load(std::memory_order_acquire)) {
    cached.store(::dlsym(RTLD_DEFAULT, "pidfd_spawnp"), std::memory_order_relaxed);
    looked.store(true, std::memory_order_release);
  }
  return reinterpret_cast<PidfdSpawnpFn>(cached.load(std::memory_order_relaxed));
}

io::Result<int> pidfd_open_self() {
  long r = ::syscall(SYS_pidfd_open, ::getpid(), 0);
  if (r == -1) return Err{io::Error::last_os_error()};
  return static_cast<int>(r);
}

// Failed ends spawn() with the error, while NotApplicable sends it on to fork and exec.
enum class FastKind : u8 { Spawned, Failed, NotApplicable };
// Build it through the three factories, which keep kind and the filled Option in step; spawn()
// takes the Option that belongs to the kind without testing it.
struct FastOutcome {
  FastKind kind;
  Option<Process> process;
  Option<io::Error> error;

  static FastOutcome not_applicable() { return FastOutcome{FastKind::NotApplicable, None, None}; }
  static FastOutcome failed(io::Error e) {
    return FastOutcome{FastKind::Failed, None, Option<io::Error>(std::move(e))};
  }
  static FastOutcome spawned(Process p) {
    return FastOutcome{FastKind::Spawned, Option<Process>(std::move(p)), None};
  }
};

// Destroys the spawn attribute and file-action objects on every path.
struct SpawnObjects {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  // Set just after the matching init succeeds, so the destructor does not touch an object that was
  // not initialised.
  bool have_attr = false;
  bool have_actions = false;
  ~SpawnObjects() {
    if (have_actions) ::posix_spawn_file_actions_destroy(&actions);
    if (have_attr) ::posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

}  // namespace orva::sys::process::unix::common

namespace orva::sys::pal::unix::conf {

// Reads major and minor and ignores what follows a second dot: "2.31" and "2.31.1" both give 2 and
// 31. "2", "2." and "2.x" give None.
Option<LibcVersion> parse_glibc_version(Str text) {
  usize parts[2];
  usize at = 0;
  for (int p = 0; p < 2; ++p) {
    if (at >= text.len) return None;
    usize v = 0, digits = 0;
    while (at < text.len && text[at] != '.') {
      char c = text[at];
      if (c < '0' || c > '9') return None;
      // Leaves room for v * 10 + 9, so the next step cannot overflow.
      if (v > (~usize{0} - 9) / 10) return None;
      v = v * 10 + static_cast<usize>(c - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) return None;
    parts[p] = v;
    if (at < text.len) ++at;  // the dot
  }
  return LibcVersion{parts[0], parts[1]};
}

Option<LibcVersion> glibc_version() {
  return parse_glibc_version(Str::from_cstr(::gnu_get_libc_version()));
}

}  // namespace orva::sys::pal::unix::conf

namespace orva::sys::process::unix::common {

namespace {

FastOutcome posix_spawn_path(Command& cmd, const ChildPipes& stdio,
                             const Option<CStringArray>& envp) {
  // The spawn attributes used below have no setting for these ids, groups or a new root, and the
  // callbacks must run in the child between fork and exec.
  if (cmd.get_uid() || cmd.get_gid() || cmd.get_groups() || cmd.get_chroot() ||
      !cmd.get_closures().empty())
    return FastOutcome::not_applicable();
  // posix_spawnp would search the parent's PATH, not the child's.
  if (cmd.env().have_changed_path() && cmd.get_program_kind() == ProgramKind::PathLookup)
    return FastOutcome::not_applicable();

  // Stays 0 when no descriptor was asked for, and the call further down is then plain
  // posix_spawnp.
  u8 state = 0;
  if (cmd.get_create_pidfd()) {
    state = PIDFD_SPAWN_STATE.load(std::memory_order_relaxed);
    if (state == 2) return FastOutcome::not_applicable();
    // The probe opens a descriptor for this very process, then checks that pidfd_spawnp exists and
    // that the pid can be read back. The result is stored, so later spawns skip it.
    if (state == 0) {
      auto fd = pidfd_open_self();
      if (fd.is_err()) {
        // Out of descriptors says nothing about support: probe again later.
        if (fd.error().raw_os_error() == EMFILE) return FastOutcome::failed(fd.take_error());
        // No process descriptor can be opened, so forking would gain nothing. The child starts
        // through posix_spawnp and its Process carries no descriptor.
        state = 3;
      } else {
        PidFd probe = PidFd::from_raw_fd(fd.value());
        if (pidfd_spawnp_fn() == nullptr) {
          state = 2;
        } else {
          // pidfd_spawnp returns a descriptor and no pid, yet Process needs both. Asking for this
          // process's own pid shows whether the lookup works, and the answer must equal getpid().
          auto pid = probe.pid();
          if (pid.is_err()) {
            state = 2;
          } else {
            i32 me = ::getpid();
            if (pid.value() != me)
              panicking::assert_failed(
                  panicking::AssertKind::Eq, pid.value(), me,
                  Option<fmt::Arguments>(fmt::Arguments::from_str("sanity check")),
                  ORVA_LOCATION());
            state = 1;
          }
        }
      }
      // Relaxed order is enough: the value guards no other data, and threads racing here merely
      // repeat the probe.
      PIDFD_SPAWN_STATE.store(state, std::memory_order_relaxed);
      if (state == 2) return FastOutcome::not_applicable();
    }
  }

  // The return code is the one report of failure on this path, so posix_spawnp must itself pass
  // back exec errors such as ENOENT. glibc does so from 2.24: 2.23 falls back to fork, while 2.24
  // and 3.0 pass.
  auto version = pal::unix::conf::glibc_version();
  if (!version || version->major < 2 || (version->major == 2 && version->minor < 24))
    return FastOutcome::not_applicable();

  // The C library declares one of the two noexcept; the plain pointer type
  // takes either.
  int (*addchdir)(posix_spawn_file_actions_t*, const char*) = &posix_spawn_file_actions_addchdir_np;
  if (addchdir == nullptr) addchdir = &posix_spawn_file_actions_addchdir;
  if (cmd.get_cwd() && addchdir == nullptr) return FastOutcome::not_applicable();

  SpawnObjects o;
  if (auto r = cvt_nz(::posix_spawnattr_init(&o.attr)); r.is_err())
    return FastOutcome::failed(r.take_error());
  o.have_attr = true;
  if (auto r = cvt_nz(::posix_spawn_file_actions_init(&o.actions)); r.is_err())
    return FastOutcome::failed(r.take_error());
  o.have_actions = true;

  const ChildStdio* streams[3] = {&stdio.stdin_, &stdio.stdout_, &stdio.stderr_};
  // An inherited stream has no descriptor and gets no action, which leaves the parent's in place.
  // dup2 clears close-on-exec on the copy, so 0 to 2 survive the exec although their sources do
  // not.
  for (int i = 0; i < 3; ++i) {
    if (auto fd = streams[i]->fd()) {
      if (auto r = cvt_nz(::posix_spawn_file_actions_adddup2(&o.actions, *fd, i)); r.is_err())
        return FastOutcome::failed(r.take_error());
    }
  }
  // File actions run before the exec, so a relative program path is resolved from the new
  // directory.
  if (cmd.get_cwd()) {
    if (auto r = cvt_nz(addchdir(&o.actions, cmd.get_cwd()->as_ptr())); r.is_err())
      return FastOutcome::failed(r.take_error());
  }

  // An attribute value has no effect until its flag is set, so the setters below are paired with a
  // bit here.
  short flags = 0;
  if (auto pg = cmd.get_pgroup()) {
    if (auto r = cvt_nz(::posix_spawnattr_setpgroup(&o.attr, *pg)); r.is_err())
      return FastOutcome::failed(r.take_error());
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
  // child. When the policy flag is set, the disposition is passed on as it is.
  if (!rt::SIGPIPE_POLICY_SET) {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGPIPE);
    if (auto r = cvt_nz(::posix_spawnattr_setsigdefault(&o.attr, &set)); r.is_err())
      return FastOutcome::failed(r.take_error());
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  if (cmd.get_setsid()) flags |= POSIX_SPAWN_SETSID;
  if (auto r = cvt_nz(::posix_spawnattr_setflags(&o.attr, flags)); r.is_err())
    return FastOutcome::failed(r.take_error());

  // Held until the function returns, because the spawn reads environ, and PATH from it, while
  // another thread might want to change it.
  auto guard = ::orva::sys::env::unix::env_read_lock();
  char* const* argv = const_cast<char* const*>(cmd.get_argv().as_ptr());
  char* const* env = envp ? const_cast<char* const*>(envp->as_ptr()) : environ;
  const char* program = cmd.get_program_cstr().as_ptr();

  if (cmd.get_create_pidfd() && state == 1) {
    int pidfd = -1;
    int rc = pidfd_spawnp_fn()(&pidfd, program, &o.actions, &o.attr, argv, env);
    // The function can exist in the C library while the call behind it is not supported. Storing 2
    // sends this spawn, and later ones that ask for a descriptor, to fork and exec.
    if (rc == ENOSYS) {
      PIDFD_SPAWN_STATE.store(2, std::memory_order_relaxed);
      return FastOutcome::not_applicable();
    }
    if (rc != 0) return FastOutcome::failed(io::Error::from_raw_os_error(rc));
    PidFd fd = PidFd::from_raw_fd(pidfd);
    auto pid = fd.pid();
    if (pid.is_err())
      return FastOutcome::failed(io::Error::new_(
          pid.error().kind(), "pidfd_spawnp succeeded but the child's PID could not be obtained"));
    return FastOutcome::spawned(Process(pid.value(), Option<PidFd>(std::move(fd))));
  }

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program, &o.actions, &o.attr, argv, env);
  if (rc != 0) return FastOutcome::failed(io::Error::from_raw_os_error(rc));
  return FastOutcome::spawned(Process(pid, None));
}

// A fixed buffer as a text sink; what does not fit is cut off.
struct StackText {
  char buf[256];
  usize len = 0;
  // Reports success even when it cuts, so formatting runs to its end. len stays at most 256, so
  // sizeof buf - len cannot wrap.
  fmt::Result write_str(Str t) {
    usize n = t.len < sizeof buf - len ? t.len : sizeof buf - len;
    __builtin_memcpy(buf + len, t.ptr, n);
    len += n;
    return fmt::RESULT_OK;
  }
};

// The child sends its own process descriptor (or an empty packet when it
// cannot open one) before it sets anything else up.
void send_pidfd(int sock) {
  long fd = ::syscall(SYS_pidfd_open, ::getpid(), 0);
  alignas(struct cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
  // With no control data attached the message stays empty, which recv_pidfd() turns into -1.
  struct msghdr msg = {};
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    int v = static_cast<int>(fd);
    __builtin_memcpy(CMSG_DATA(c), &v, sizeof v);
  }
  auto r = cvt_r([&] { return ::sendmsg(sock, &msg, 0); });
  // The message carries control data at most and no data bytes, so a complete send returns 0.
  if (r.is_ok() && r.value() == 0) return;
  // Formatted on the stack: nothing may allocate in the child.
  StackText text;
  if (r.is_ok()) {
    isize sent = r.value();
    (void)fmt::write(fmt::Write::of(text),
                     fmt::format_args<"failed to communicate with parent process. Ok({})">(sent));
  } else {
    const io::Error& e = r.error();
    (void)fmt::write(fmt::Write::of(text),
                     fmt::format_args<"failed to communicate with parent process. Err({:?})">(e));
  }
  rt::report_fatal_and_abort(Str(text.buf, text.len));
}

int recv_pidfd(int sock) {
  alignas(struct cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
  struct msghdr msg = {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  // The received descriptor is a new one in this process and belongs to the caller.
  // MSG_CMSG_CLOEXEC marks it at once, so a child started by another thread does not keep it past
  // its exec.
  auto r = cvt_r([&] { return ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC); });
  if (r.is_err()) return -1;
  if (msg.msg_controllen < sizeof(struct cmsghdr)) return -1;
  struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
  if (c == nullptr || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS ||
      c->cmsg_len != CMSG_LEN(sizeof(int)))
    return -1;
  int fd;
  __builtin_memcpy(&fd, CMSG_DATA(c), sizeof fd);
  return fd;
}

struct EightBytes {
  u8 b[8];
};
struct FourBytes {
  u8 b[4];
  friend bool operator==(const FourBytes& x, const FourBytes& y) {
    return __builtin_memcmp(x.b, y.b, 4) == 0;
  }
};

}  // namespace

}  // namespace orva::sys::process::unix::common

namespace orva::fmt {
template <>
struct Debug<sys::process::unix::common::EightBytes> {
  static Result fmt(const sys::process::unix::common::EightBytes& e, Formatter& f) {
    builders::DebugList l = f.debug_list();
    for (const u8& b : e.b) l.entry(b);
    return l.finish();
  }
};
template <>
struct Debug<sys::process::unix::common::FourBytes> {
  static Result fmt(const sys::process::unix::common::FourBytes& e, Formatter& f) {
    builders::DebugList l = f.debug_list();
    for (const u8& b : e.b) l.entry(b);
    return l.finish();
  }
};
}  // namespace orva::fmt

namespace orva::sys::process::unix::common {

// Returns just on failure. Under exec() this is the calling process itself, so steps already
// taken, such as dup2 or chdir, stay in effect there; under spawn() it is the forked child.
io::Error Command::do_exec(ChildPipes& stdio, const Option<CStringArray>& envp) {
  // Owned child descriptors stay open until exec replaces the process; on a
  // failure they close with `stdio` when the caller is done with it.
  const ChildStdio* streams[3] = {&stdio.stdin_, &stdio.stdout_, &stdio.stderr_};
  for (int i = 0; i < 3; ++i) {
    if (auto fd = streams[i]->fd()) {
      auto r = cvt_r([&] { return ::dup2(*fd, i); });
      if (r.is_err()) return r.take_error();
    }
  }
  // Groups, then gid, then uid: after setuid to an ordinary user the process may no longer change
  // its groups.
  if (groups_) {
    if (auto r = cvt(::setgroups(groups_->len(), groups_->data())); r.is_err())
      return r.take_error();
  }
  if (gid_) {
    if (auto r = cvt(::setgid(*gid_)); r.is_err()) return r.take_error();
  }
  if (uid_) {
    // Dropping privileges keeps no supplementary group of the parent's,
    // where the process may change them at all.
    if (!groups_) {
      if (::setgroups(0, nullptr) == -1 && errno != EPERM) return io::Error::last_os_error();
    }
    if (auto r = cvt(::setuid(*uid_)); r.is_err()) return r.take_error();
  }
  if (chroot_) {
    if (auto r = cvt(::chroot(chroot_->as_ptr())); r.is_err()) return r.take_error();
  }
  // Comes after chroot, so the path is looked up inside the new root. That is why chroot()
  // supplies "/" when no directory was given.
  if (cwd_) {
    if (auto r = cvt(::chdir(cwd_->as_ptr())); r.is_err()) return r.take_error();
  }
  if (pgroup_) {
    if (auto r = cvt(::setpgid(0, *pgroup_)); r.is_err()) return r.take_error();
  }
  if (setsid_) {
    if (auto r = cvt(::setsid()); r.is_err()) return r.take_error();
  }
  if (!rt::SIGPIPE_POLICY_SET) {
    if (::signal(SIGPIPE, SIG_DFL) == SIG_ERR) return io::Error::last_os_error();
  }
  // Run after the other setup, so callbacks see the final ids, directory and streams. The first
  // error stops the exec.
  for (const Callback& c : callbacks_.as_slice()) {
    auto r = c();
    if (r.is_err()) return r.take_error();
  }
  // execvp takes its environment, and the PATH it searches, from environ. The old pointer is put
  // back because exec() returns to a live caller on failure, where the strings of envp are about
  // to be freed.
  char** saved = environ;
  if (envp) environ = const_cast<char**>(envp->as_ptr());
  ::execvp(program_.as_ptr(), const_cast<char* const*>(args_.as_ptr()));
  io::Error e = io::Error::last_os_error();
  environ = saved;
  return e;
}

io::Error Command::exec(Stdio default_) {
  Option<CStringArray> envp = capture_env();
  if (has_nul_) return io::Error::from_static_message(io::messages::NUL_IN_PROVIDED_DATA);
  auto io = setup_io(std::move(default_), true);
  if (io.is_err()) return io.take_error();
  auto guard = ::orva::sys::env::unix::env_read_lock();
  return do_exec(io.value().second, envp);
}

io::Result<std::pair<Process, StdioPipes>> Command::spawn(Stdio default_, bool want_stdin) {
  Option<CStringArray> envp = capture_env();
  if (has_nul_) return Err{io::Error::from_static_message(io::messages::NUL_IN_PROVIDED_DATA)};
  auto io = setup_io(std::move(default_), want_stdin);
  if (io.is_err()) return Err{io.take_error()};
  StdioPipes ours = std::move(io.value().first);
  // A local, so the parent's owned copies of the child's ends close when spawn() returns. If they
  // stayed open, reading an output pipe would not reach end of file after the child exits.
  ChildPipes theirs = std::move(io.value().second);

  FastOutcome fast = posix_spawn_path(*this, theirs, envp);
  if (fast.kind == FastKind::Spawned)
    return std::pair<Process, StdioPipes>(fast.process.take(), std::move(ours));
  if (fast.kind == FastKind::Failed) return Err{fast.error.take()};

  int fds[2];
  // SOCK_SEQPACKET keeps the descriptor packet and the error record apart, and each arrives whole.
  // A successful exec closes the child's end through SOCK_CLOEXEC, which the parent sees as a read
  // of 0 bytes.
  if (auto r = cvt(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds)); r.is_err())
    return Err{r.take_error()};
  os::fd::OwnedFd parent_end = os::fd::OwnedFd::from_raw_fd(fds[0]);
  // The parent must close this end after the fork, or its own copy would keep recv() waiting after
  // a successful exec.
  os::fd::OwnedFd child_end = os::fd::OwnedFd::from_raw_fd(fds[1]);

  pid_t pid;
  {
    // No thread may change the environment while it is copied into the
    // child; the child never unlocks its copy.
    ::orva::sys::env::unix::ENVIRONMENT_LOCK.read();
    pid = ::fork();
    if (pid == 0) {
      // A panic in the child must abort. Unwinding would run the parent's copied frames and
      // destructors in a second process.
      panicking::panic_count::GLOBAL_PANIC_COUNT.fetch_or(panicking::panic_count::ALWAYS_ABORT_BIT,
                                                          std::memory_order_relaxed);
      ::close(fds[0]);
      // Sent first and under the same condition as the parent's recv_pidfd(); otherwise one packet
      // would be taken for the other.
      if (create_pidfd_) send_pidfd(fds[1]);
      io::Error err = do_exec(theirs, envp);
      // An error without an OS code, which a callback may return, is sent as EINVAL.
      i32 code = err.raw_os_error().value_or(EINVAL);
      // The code goes high byte first, then a fixed footer: ENOENT (2) travels as 0, 0, 0, 2, 'N',
      // 'O', 'E', 'X'.
      u8 bytes[8] = {static_cast<u8>(code >> 24),
                     static_cast<u8>(code >> 16),
                     static_cast<u8>(code >> 8),
                     static_cast<u8>(code),
                     'N',
                     'O',
                     'E',
                     'X'};
      // One write makes one packet. The _exit that follows skips the exit handlers and the
      // buffered output copied from the parent.
      if (::write(fds[1], bytes, 8) != 8)
        rt::report_fatal_and_abort("assertion failed: output.write(&bytes).is_ok()");
      ::_exit(1);
    }
    // Saved because the unlock may change errno.
    int fork_errno = errno;
    ::orva::sys::env::unix::ENVIRONMENT_LOCK.read_unlock();
    if (pid == -1) return Err{io::Error::from_raw_os_error(fork_errno)};
  }
  { os::fd::OwnedFd closing = std::move(child_end); }

  Option<PidFd> pidfd;
  if (create_pidfd_) {
    int fd = recv_pidfd(fds[0]);
    if (fd >= 0) pidfd = PidFd::from_raw_fd(fd);
  }
  Process p(pid, std::move(pidfd));

  u8 bytes[8];
  auto r = cvt_r([&] { return ::recv(fds[0], bytes, 8, 0); });
  if (r.is_ok() && r.value() == 0)
    return std::pair<Process, StdioPipes>(std::move(p), std::move(ours));
  // Used where the child did not exec and is ending; waiting for it leaves no zombie behind.
  auto reap = [&] {
    if (p.wait().is_err())
      panicking::panic("wait() should either return Ok or panic", ORVA_LOCATION());
  };
  if (r.is_ok() && r.value() == 8) {
    FourBytes footer{{bytes[4], bytes[5], bytes[6], bytes[7]}};
    const FourBytes want{{'N', 'O', 'E', 'X'}};
    if (!(footer == want)) {
      EightBytes all;
      __builtin_memcpy(all.b, bytes, 8);
      panicking::assert_failed(
          panicking::AssertKind::Eq, footer, want,
          Option<fmt::Arguments>(
              fmt::format_args<"Validation on the CLOEXEC pipe failed: {:?}">(all)),
          ORVA_LOCATION());
    }
    reap();
    { Option<PidFd> closing = p.take_pidfd(); }
    // Undoes the child's encoding: 0, 0, 0, 2 gives 2. Widening to u32 first keeps the shift of
    // the top byte out of a sign bit.
    i32 code = static_cast<i32>((u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) |
                                (u32{bytes[2]} << 8) | u32{bytes[3]});
    return Err{io::Error::from_raw_os_error(code)};
  }
  // The child writes 8 bytes or nothing, so another length means the protocol itself broke. That
  // is a panic and not an error for the caller.
  if (r.is_ok()) {
    reap();
    panicking::panic("short read on the CLOEXEC pipe", ORVA_LOCATION());
  }
  io::Error e = r.take_error();
  reap();
  panicking::panic_fmt(fmt::format_args<"the CLOEXEC pipe failed: {:?}">(e), ORVA_LOCATION());
}

}  // namespace orva::sys::process::unix::common

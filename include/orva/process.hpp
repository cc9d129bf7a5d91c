// Ending the process, and child processes: their description, spawning,
// waiting and exit statuses.
#pragma once

#include <orva/config.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/path.hpp>
#include <orva/sys/exit.hpp>
#include <orva/sys/process/env.hpp>
#include <orva/sys/process/unix/common.hpp>

namespace orva::process {

// Runs the runtime cleanup (flushing standard output), claims the exit for
// this thread and exits with `code`.
ORVA_EXPORT ORVA_NORETURN void exit(i32 code);
// Ends the process by SIGABRT at once: nothing is flushed.
ORVA_EXPORT ORVA_NORETURN void abort();

}  // namespace orva::process

// --- child processes: descriptions ----------------------------------------------
//
//   orva::process::Command cmd("ls");
//   cmd.arg("-l").current_dir("/tmp").env("LANG", "C").stdout(Stdio::piped());
//
// A command can be started any number of times; starting it reads it but
// leaves it as it was.

namespace orva::process {

namespace detail {
inline ffi::OsStr as_os(ffi::OsStr s) { return s; }
inline ffi::OsStr as_os(const ffi::OsString& s) { return s.as_slice(); }
inline ffi::OsStr as_os(path::Path p) { return p.as_os_str(); }
inline ffi::OsStr as_os(const path::PathBuf& p) { return p.as_os_str(); }
inline ffi::OsStr as_os(Str s) { return ffi::OsStr::from_str(s); }
inline ffi::OsStr as_os(const char* s) { return ffi::OsStr::from_str(Str::from_cstr(s)); }
}  // namespace detail

// Where a child's standard stream goes.
class Stdio {
 public:
  // The parent's own stream.
  static Stdio inherit() { return Stdio(Inner::inherit()); }
  // "/dev/null".
  static Stdio null() { return Stdio(Inner::null()); }
  // A new pipe; the child handle keeps the parent's end.
  static Stdio piped() { return Stdio(Inner::make_pipe()); }
  // The descriptor, handed to the child (and closed here afterwards).
  static Stdio from_fd(os::fd::OwnedFd fd) {
    return Stdio(Inner::fd(sys::fd::unix::FileDesc(std::move(fd))));
  }

  explicit Stdio(sys::process::unix::common::Stdio inner) : inner_(std::move(inner)) {}
  sys::process::unix::common::Stdio into_inner() && { return std::move(inner_); }
  const sys::process::unix::common::Stdio& as_inner() const { return inner_; }

 private:
  using Inner = sys::process::unix::common::Stdio;
  Inner inner_;
};

class Command {
 public:
  template <typename P>
  explicit Command(const P& program) : inner_(detail::as_os(program)) {}

  template <typename A>
  Command& arg(const A& a) {
    inner_.arg(detail::as_os(a));
    return *this;
  }
  template <typename It>
  Command& args(It first, It last) {
    for (; first != last; ++first) inner_.arg(detail::as_os(*first));
    return *this;
  }
  template <typename K, typename V>
  Command& env(const K& key, const V& value) {
    inner_.env_mut().set(detail::as_os(key), detail::as_os(value));
    return *this;
  }
  template <typename K>
  Command& env_remove(const K& key) {
    inner_.env_mut().remove(detail::as_os(key));
    return *this;
  }
  // The child starts from an empty environment (plus later env() calls).
  Command& env_clear() {
    inner_.env_mut().clear();
    return *this;
  }
  template <typename D>
  Command& current_dir(const D& dir) {
    inner_.cwd(detail::as_os(dir));
    return *this;
  }
  Command& stdin(Stdio s) {
    inner_.stdin_(std::move(s).into_inner());
    return *this;
  }
  Command& stdout(Stdio s) {
    inner_.stdout_(std::move(s).into_inner());
    return *this;
  }
  Command& stderr(Stdio s) {
    inner_.stderr_(std::move(s).into_inner());
    return *this;
  }

  // Unix: credentials, process group, session, root, argument zero and
  // functions run in the child just before the program replaces it.
  Command& uid(u32 id) {
    inner_.uid(id);
    return *this;
  }
  Command& gid(u32 id) {
    inner_.gid(id);
    return *this;
  }
  Command& groups(Slice<const u32> list) {
    inner_.groups(list);
    return *this;
  }
  // 0: a new group led by the child.
  Command& process_group(i32 pgroup) {
    inner_.pgroup(pgroup);
    return *this;
  }
  Command& setsid(bool on) {
    inner_.setsid(on);
    return *this;
  }
  template <typename D>
  Command& chroot(const D& dir) {
    inner_.chroot(detail::as_os(dir));
    return *this;
  }
  template <typename A>
  Command& arg0(const A& a) {
    inner_.set_arg_0(detail::as_os(a));
    return *this;
  }
  // f() -> io::Result<void>, run in the forked child: it must not allocate
  // or take locks another thread may have held at fork.
  template <typename F>
  Command& pre_exec(F f) {
    inner_.pre_exec(sys::process::unix::common::Callback::make(std::move(f)));
    return *this;
  }
  // Linux: ask for a process descriptor for the child.
  Command& create_pidfd(bool on) {
    inner_.create_pidfd(on);
    return *this;
  }

  ffi::OsStr get_program() const { return inner_.get_program(); }
  // The arguments after argument zero, as C strings.
  sys::process::unix::common::CStringIter get_args() const { return inner_.get_args(); }
  sys::process::env::CommandEnvs get_envs() const { return inner_.get_envs(); }
  Option<path::Path> get_current_dir() const {
    auto d = inner_.get_current_dir();
    if (!d) return None;
    return path::Path(*d);
  }
  // The environment the child would get, key by key in order.
  sys::process::env::EnvMap get_resolved_envs() const { return inner_.get_resolved_envs(); }

  sys::process::unix::common::Command& as_inner_mut() { return inner_; }
  const sys::process::unix::common::Command& as_inner() const { return inner_; }

 private:
  sys::process::unix::common::Command inner_;
};

}  // namespace orva::process

namespace orva::fmt {
template <>
struct Debug<process::Command> {
  static Result fmt(const process::Command& c, Formatter& f) {
    return Debug<sys::process::unix::common::Command>::fmt(c.as_inner(), f);
  }
};
// Stdio { .. }
template <>
struct Debug<process::Stdio> {
  static Result fmt(const process::Stdio&, Formatter& f) {
    return f.debug_struct("Stdio").finish_non_exhaustive();
  }
};
}  // namespace orva::fmt

// Ending the process, and child processes: their description, spawning,
// waiting and exit statuses.
#pragma once

#include <orva/config.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/path.hpp>
#include <orva/sys/exit.hpp>
#include <orva/sys/process/env.hpp>
#include <orva/sys/process/unix/common.hpp>
#include <orva/sys/process/unix/exit_status.hpp>
#include <orva/sys/process/unix/unix.hpp>
#include <orva/vec.hpp>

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

class Child;
struct Output;

// How a child ended, in the raw form waitpid reports.
class ExitStatus {
 public:
  explicit ExitStatus(sys::process::unix::unix::ExitStatus s) : inner_(s) {}
  static ExitStatus from_raw(i32 raw) {
    return ExitStatus(sys::process::unix::unix::ExitStatus(raw));
  }
  i32 into_raw() const { return inner_.into_raw(); }
  bool success() const { return inner_.success(); }
  // The code of a normal exit.
  Option<i32> code() const { return inner_.code(); }
  // The signal that ended the child.
  Option<i32> signal() const { return inner_.signal(); }
  bool core_dumped() const { return inner_.core_dumped(); }
  Option<i32> stopped_signal() const { return inner_.stopped_signal(); }
  bool continued() const { return inner_.continued(); }
  sys::process::unix::unix::ExitStatus as_inner() const { return inner_; }
  friend bool operator==(ExitStatus a, ExitStatus b) { return a.inner_ == b.inner_; }

 private:
  sys::process::unix::unix::ExitStatus inner_;
};

// An exit status known not to be success.
class ExitStatusError {
 public:
  explicit ExitStatusError(sys::process::unix::unix::ExitStatusError e) : inner_(e) {}
  // The empty slot of a successful Result<void, ExitStatusError>.
  ExitStatusError()
      : inner_(sys::process::unix::unix::ExitStatusError::from_status_unchecked(
            sys::process::unix::unix::ExitStatus(1))) {}
  // Panics for 0, which is no error.
  static ExitStatusError from_raw(i32 raw) {
    return ExitStatusError(sys::process::unix::unix::ExitStatusError::from_raw(raw));
  }
  Option<i32> code() const { return inner_.code(); }
  Option<num::NonZero<i32>> code_nonzero() const { return inner_.code_nonzero(); }
  ExitStatus into_status() const { return ExitStatus(inner_.status()); }
  i32 into_raw() const { return inner_.into_raw(); }
  sys::process::unix::unix::ExitStatusError as_inner() const { return inner_; }

 private:
  sys::process::unix::unix::ExitStatusError inner_;
};

// Success, or the error for the status.
inline Result<void, ExitStatusError> exit_ok(ExitStatus s) {
  if (s.success()) return {};
  return Err{ExitStatusError(
      sys::process::unix::unix::ExitStatusError::from_status_unchecked(s.as_inner()))};
}

// The code a program ends with: 0 to 255.
class ExitCode {
 public:
  static const ExitCode SUCCESS;
  static const ExitCode FAILURE;
  constexpr explicit ExitCode(u8 code) : inner_(code) {}
  constexpr i32 to_i32() const { return inner_.as_i32(); }
  // process::exit with the code.
  ORVA_NORETURN void exit_process() const { process::exit(inner_.as_i32()); }
  sys::process::unix::unix::ExitCode as_inner() const { return inner_; }

 private:
  sys::process::unix::unix::ExitCode inner_;
};
inline constexpr ExitCode ExitCode::SUCCESS{0};
inline constexpr ExitCode ExitCode::FAILURE{1};

// The arguments of a command after argument zero, as OS strings.
class CommandArgs {
 public:
  explicit CommandArgs(sys::process::unix::common::CStringIter it) : iter_(it) {}
  Option<ffi::OsStr> next() {
    auto s = iter_.next();
    if (!s) return None;
    return ffi::OsStr(s->to_bytes());
  }
  Option<ffi::OsStr> next_back() {
    auto s = iter_.next_back();
    if (!s) return None;
    return ffi::OsStr(s->to_bytes());
  }
  usize len() const { return iter_.len(); }
  const sys::process::unix::common::CStringIter& as_inner() const { return iter_; }

 private:
  sys::process::unix::common::CStringIter iter_;
};

// The environment a child would get, (key, value) in key order; walking it
// consumes it.
class CommandResolvedEnvs {
 public:
  struct Item {
    ffi::OsString key;
    ffi::OsString value;
  };
  explicit CommandResolvedEnvs(sys::process::env::EnvMap m) : iter_(std::move(m).into_iter()) {}
  Option<Item> next() {
    auto e = iter_.next();
    if (!e) return None;
    return Item{std::move(e->key), std::move(e->value)};
  }
  usize len() const { return iter_.len(); }

 private:
  collections::btree::map::IntoIter<ffi::OsString, ffi::OsString> iter_;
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
  // The arguments after argument zero.
  CommandArgs get_args() const { return CommandArgs(inner_.get_args()); }
  sys::process::env::CommandEnvs get_envs() const { return inner_.get_envs(); }
  Option<path::Path> get_current_dir() const {
    auto d = inner_.get_current_dir();
    if (!d) return None;
    return path::Path(*d);
  }
  // The environment the child would get, key by key in order.
  CommandResolvedEnvs get_resolved_envs() const {
    return CommandResolvedEnvs(inner_.get_resolved_envs());
  }

  // Starts the child; the streams without a disposition are inherited.
  inline io::Result<Child> spawn();
  // Starts the child with inherited streams and waits for it.
  inline io::Result<ExitStatus> status();
  // Starts the child with standard input from /dev/null and both outputs
  // piped, collects them and waits.
  inline io::Result<Output> output();
  // Replaces this process with the program; returns only its failure.
  io::Error exec() { return inner_.exec(sys::process::unix::common::Stdio::inherit()); }

  sys::process::unix::common::Command& as_inner_mut() { return inner_; }
  const sys::process::unix::common::Command& as_inner() const { return inner_; }

 private:
  sys::process::unix::common::Command inner_;
};

namespace detail {
template <typename Self>
class ChildPipe {
 public:
  explicit ChildPipe(sys::pipe::unix::AnonPipe p) : inner_(std::move(p)) {}
  os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
  os::fd::OwnedFd into_owned_fd() && { return std::move(inner_).into_inner().into_inner(); }
  const sys::pipe::unix::AnonPipe& as_inner() const { return inner_; }
  sys::pipe::unix::AnonPipe into_inner() && { return std::move(inner_); }

 protected:
  sys::pipe::unix::AnonPipe inner_;
};
}  // namespace detail

// The parent's end of a child's standard input.
class ChildStdin : public detail::ChildPipe<ChildStdin> {
 public:
  using ChildPipe::ChildPipe;
  io::Result<usize> write(Bytes b) const { return inner_.write(b); }
  io::Result<usize> write_vectored(Slice<const io::IoSlice> b) const {
    return inner_.write_vectored(b);
  }
  io::Result<void> flush() const { return {}; }
};
// The parent's end of a child's standard output or error.
class ChildStdout : public detail::ChildPipe<ChildStdout> {
 public:
  using ChildPipe::ChildPipe;
  io::Result<usize> read(MutBytes b) const { return inner_.read(b); }
  io::Result<usize> read_to_end(vec::Vec<u8>& buf) const { return inner_.read_to_end(buf); }
};
class ChildStderr : public detail::ChildPipe<ChildStderr> {
 public:
  using ChildPipe::ChildPipe;
  io::Result<usize> read(MutBytes b) const { return inner_.read(b); }
  io::Result<usize> read_to_end(vec::Vec<u8>& buf) const { return inner_.read_to_end(buf); }
};

// What a finished child wrote, and how it ended.
struct Output {
  ExitStatus status;
  vec::Vec<u8> stdout;
  vec::Vec<u8> stderr;

  // The output, or the error for an unsuccessful status.
  Result<Output, ExitStatusError> exit_ok() && {
    auto r = process::exit_ok(status);
    if (r.is_err()) return Err{r.take_error()};
    return std::move(*this);
  }
};

}  // namespace orva::process

namespace orva::os::linux::process {
// An owned process descriptor of a child.
class PidFd {
 public:
  explicit PidFd(sys::pal::unix::linux::pidfd::PidFd inner) : inner_(std::move(inner)) {}
  io::Result<orva::process::ExitStatus> wait() const {
    auto r = inner_.wait();
    if (r.is_err()) return Err{r.take_error()};
    return orva::process::ExitStatus(r.value());
  }
  io::Result<Option<orva::process::ExitStatus>> try_wait() const {
    auto r = inner_.try_wait();
    if (r.is_err()) return Err{r.take_error()};
    if (!r.value()) return Option<orva::process::ExitStatus>();
    return Option<orva::process::ExitStatus>(orva::process::ExitStatus(*r.value()));
  }
  io::Result<void> kill() const { return inner_.kill(); }
  os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
  const sys::pal::unix::linux::pidfd::PidFd& as_inner() const { return inner_; }

 private:
  sys::pal::unix::linux::pidfd::PidFd inner_;
};
}  // namespace orva::os::linux::process

namespace orva::process {

// A started child. Destroying the handle neither waits for the child nor
// kills it; it only closes the pipe ends and the process descriptor.
class Child {
 public:
  Child(sys::process::unix::unix::Process p, sys::process::unix::common::StdioPipes pipes)
      : handle(std::move(p)) {
    if (pipes.stdin_) stdin = ChildStdin(pipes.stdin_.take());
    if (pipes.stdout_) stdout = ChildStdout(pipes.stdout_.take());
    if (pipes.stderr_) stderr = ChildStderr(pipes.stderr_.take());
  }
  Child(Child&&) noexcept = default;

  u32 id() const { return static_cast<u32>(handle.id()); }
  // Closes the child's standard input first, so that a child reading it
  // to its end can finish.
  io::Result<ExitStatus> wait() {
    stdin.reset();
    auto r = handle.wait();
    if (r.is_err()) return Err{r.take_error()};
    return ExitStatus(r.value());
  }
  io::Result<Option<ExitStatus>> try_wait() {
    auto r = handle.try_wait();
    if (r.is_err()) return Err{r.take_error()};
    if (!r.value()) return Option<ExitStatus>();
    return Option<ExitStatus>(ExitStatus(*r.value()));
  }
  // SIGKILL; nothing is sent once the child has been reaped.
  io::Result<void> kill() { return handle.kill(); }
  io::Result<void> send_signal(i32 sig) { return handle.send_signal(sig); }
  io::Result<void> kill_process_group() { return handle.send_process_group_signal(9); }
  io::Result<void> send_process_group_signal(i32 sig) {
    return handle.send_process_group_signal(sig);
  }
  // Closes standard input, collects both outputs and waits.
  ORVA_EXPORT io::Result<Output> wait_with_output() &&;

  // The child's process descriptor, or "no pidfd was created.".
  io::Result<const sys::pal::unix::linux::pidfd::PidFd*> pidfd() const {
    if (!handle.pidfd()) return Err{io::Error::from_static_message(io::messages::NO_PIDFD)};
    return &*handle.pidfd();
  }
  // The descriptor (the pipes are closed), or the child back unchanged.
  Result<os::linux::process::PidFd, Child> into_pidfd() && {
    if (!handle.pidfd()) return Err{std::move(*this)};
    stdin.reset();
    stdout.reset();
    stderr.reset();
    return os::linux::process::PidFd(handle.take_pidfd().take());
  }

  sys::process::unix::unix::Process handle;
  Option<ChildStdin> stdin;
  Option<ChildStdout> stdout;
  Option<ChildStderr> stderr;
};

inline io::Result<Child> Command::spawn() {
  auto r = inner_.spawn(sys::process::unix::common::Stdio::inherit(), true);
  if (r.is_err()) return Err{r.take_error()};
  return Child(std::move(r.value().first), std::move(r.value().second));
}

inline io::Result<ExitStatus> Command::status() {
  auto r = inner_.spawn(sys::process::unix::common::Stdio::inherit(), true);
  if (r.is_err()) return Err{r.take_error()};
  r.value().second.stdin_.reset();
  auto s = r.value().first.wait();
  if (s.is_err()) return Err{s.take_error()};
  return ExitStatus(s.value());
}

ORVA_EXPORT io::Result<Output> command_output(sys::process::unix::common::Command& c);
inline io::Result<Output> Command::output() { return command_output(inner_); }

// This process's pid.
ORVA_EXPORT u32 id();

}  // namespace orva::process

namespace orva::os::unix::process {
// The parent's pid.
ORVA_EXPORT u32 parent_id();
}  // namespace orva::os::unix::process

namespace orva::fmt {
template <>
struct Debug<process::Command> {
  static Result fmt(const process::Command& c, Formatter& f) {
    return Debug<sys::process::unix::common::Command>::fmt(c.as_inner(), f);
  }
};
// ["-l", "x"]
template <>
struct Debug<process::CommandArgs> {
  static Result fmt(const process::CommandArgs& a, Formatter& f) {
    return Debug<sys::process::unix::common::CStringIter>::fmt(a.as_inner(), f);
  }
};
// Stdio { .. }
template <>
struct Debug<process::Stdio> {
  static Result fmt(const process::Stdio&, Formatter& f) {
    return f.debug_struct("Stdio").finish_non_exhaustive();
  }
};
template <>
struct Display<process::ExitStatus> {
  static Result fmt(const process::ExitStatus& s, Formatter& f) {
    return Display<sys::process::unix::unix::ExitStatus>::fmt(s.as_inner(), f);
  }
};
// ExitStatus(unix_wait_status(256))
template <>
struct Debug<process::ExitStatus> {
  static Result fmt(const process::ExitStatus& s, Formatter& f) {
    auto inner = s.as_inner();
    return f.debug_tuple_field1_finish("ExitStatus", DynDebug::of(inner));
  }
};
template <>
struct Display<process::ExitStatusError> {
  static Result fmt(const process::ExitStatusError& e, Formatter& f) {
    return Display<sys::process::unix::unix::ExitStatusError>::fmt(e.as_inner(), f);
  }
};
template <>
struct Debug<process::ExitStatusError> {
  static Result fmt(const process::ExitStatusError& e, Formatter& f) {
    auto inner = e.as_inner();
    return f.debug_tuple_field1_finish("ExitStatusError", DynDebug::of(inner));
  }
};
// ExitCode(unix_exit_status(3))
template <>
struct Debug<process::ExitCode> {
  static Result fmt(const process::ExitCode& c, Formatter& f) {
    auto inner = c.as_inner();
    return f.debug_tuple_field1_finish("ExitCode", DynDebug::of(inner));
  }
};
// Child { stdin: Some(ChildStdin { .. }), stdout: None, stderr: None, .. }
template <>
struct Debug<process::Child> {
  ORVA_EXPORT static Result fmt(const process::Child& c, Formatter& f);
};
template <>
struct Debug<process::ChildStdin> {
  static Result fmt(const process::ChildStdin&, Formatter& f) {
    return f.debug_struct("ChildStdin").finish_non_exhaustive();
  }
};
template <>
struct Debug<process::ChildStdout> {
  static Result fmt(const process::ChildStdout&, Formatter& f) {
    return f.debug_struct("ChildStdout").finish_non_exhaustive();
  }
};
template <>
struct Debug<process::ChildStderr> {
  static Result fmt(const process::ChildStderr&, Formatter& f) {
    return f.debug_struct("ChildStderr").finish_non_exhaustive();
  }
};
// Output { status: ..., stdout: "text" or [bytes], stderr: ... }
template <>
struct Debug<process::Output> {
  ORVA_EXPORT static Result fmt(const process::Output& o, Formatter& f);
};
}  // namespace orva::fmt

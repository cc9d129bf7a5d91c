// A child process described before it starts. Everything the child needs is
// converted to NUL-terminated C strings up front, so that between fork and
// exec nothing allocates: the argument vector goes straight to execvp or
// posix_spawnp.
#pragma once

#include <utility>

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/ffi/c_str.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/os/fd/owned.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/sys/fd/unix.hpp>
#include <orva/sys/pipe/unix.hpp>
#include <orva/sys/process/env.hpp>
#include <orva/vec.hpp>

namespace orva::sys::process::unix::unix {
class Process;
}

namespace orva::sys::process::unix::common {

using fd::unix::FileDesc;
using ffi::CStr;
using ffi::CString;
using ffi::OsStr;
using ffi::OsString;
using os::fd::BorrowedFd;
using os::fd::OwnedFd;
using os::fd::RawFd;
using pipe::unix::AnonPipe;

// A growable array of C-string pointers whose last entry is always null;
// every other entry owns a heap C string. Ready to be an argv or envp.
class CStringArray {
 public:
  ORVA_EXPORT CStringArray();
  ORVA_EXPORT static CStringArray with_capacity(usize n);
  CStringArray(CStringArray&& o) noexcept : ptrs_(std::move(o.ptrs_)) {}
  CStringArray& operator=(CStringArray&& o) noexcept {
    if (this != &o) {
      destroy();
      ptrs_ = std::move(o.ptrs_);
    }
    return *this;
  }
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;
  ~CStringArray() { destroy(); }

  ORVA_EXPORT void push(CString&& s);
  // Replaces entry 0 (destroying the old string).
  ORVA_EXPORT void set_first(CString&& s);
  usize len() const { return ptrs_.len() == 0 ? 0 : ptrs_.len() - 1; }
  // Panics with the index-out-of-bounds panic when i >= len().
  ORVA_EXPORT CStr operator[](usize i) const;
  CStr get_unchecked(usize i) const { return CStr::from_ptr(ptrs_[i]); }
  const char* const* as_ptr() const { return ptrs_.data(); }

 private:
  explicit CStringArray(vec::Vec<const char*>&& v) : ptrs_(std::move(v)) {}
  ORVA_EXPORT void destroy();
  vec::Vec<const char*> ptrs_;
};

// Walks the entries up to the terminator.
class CStringIter {
 public:
  CStringIter(const CStringArray& a, usize from) : a_(&a), i_(from), end_(a.len()) {}
  Option<CStr> next() {
    if (i_ >= end_) return None;
    return a_->get_unchecked(i_++);
  }
  Option<CStr> next_back() {
    if (i_ >= end_) return None;
    return a_->get_unchecked(--end_);
  }
  usize len() const { return end_ - i_; }

 private:
  const CStringArray* a_;
  usize i_;
  usize end_;
};

// How the program names its executable.
enum class ProgramKind : u8 {
  PathLookup = 0,  // no '/': searched along PATH
  Relative = 1,    // a '/' after the first byte
  Absolute = 2,    // starts with '/'
};
ORVA_EXPORT ProgramKind program_kind(Bytes program);

// A disposition for one standard stream.
class Stdio {
 public:
  enum class Kind : u8 { Inherit = 0, Null = 1, MakePipe = 2, Fd = 3, StaticFd = 4 };

  static Stdio inherit() { return Stdio(Kind::Inherit, -1); }
  static Stdio null() { return Stdio(Kind::Null, -1); }
  static Stdio make_pipe() { return Stdio(Kind::MakePipe, -1); }
  // Owned: closed when the disposition goes away.
  static Stdio fd(FileDesc d) { return Stdio(Kind::Fd, std::move(d).into_raw_fd()); }
  // Borrowed for the whole program (the parent's standard streams).
  static Stdio static_fd(BorrowedFd d) { return Stdio(Kind::StaticFd, d.as_raw_fd()); }

  Stdio(Stdio&& o) noexcept : kind_(o.kind_), fd_(std::exchange(o.fd_, -1)) {
    o.kind_ = Kind::Inherit;
  }
  Stdio& operator=(Stdio&& o) noexcept {
    if (this != &o) {
      release();
      kind_ = std::exchange(o.kind_, Kind::Inherit);
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Stdio(const Stdio&) = delete;
  Stdio& operator=(const Stdio&) = delete;
  ~Stdio() { release(); }

  Kind kind() const { return kind_; }
  RawFd raw_fd() const { return fd_; }

 private:
  Stdio(Kind k, RawFd fd) : kind_(k), fd_(fd) {}
  void release() {
    if (kind_ == Kind::Fd && fd_ != -1) os::fd::owned::detail::close_fd(std::exchange(fd_, -1));
  }
  Kind kind_;
  RawFd fd_;
};

// What the child gets for one stream.
class ChildStdio {
 public:
  enum class Kind : u8 { Inherit = 0, Explicit = 1, Owned = 2 };
  static ChildStdio inherit() { return ChildStdio(Kind::Inherit, -1); }
  // Borrowed from the command: not closed by the spawn.
  static ChildStdio explicit_fd(RawFd fd) { return ChildStdio(Kind::Explicit, fd); }
  // Closed by the parent after the spawn.
  static ChildStdio owned(FileDesc fd) {
    return ChildStdio(Kind::Owned, std::move(fd).into_raw_fd());
  }

  ChildStdio(ChildStdio&& o) noexcept : kind_(o.kind_), fd_(std::exchange(o.fd_, -1)) {
    o.kind_ = Kind::Inherit;
  }
  ChildStdio& operator=(ChildStdio&& o) noexcept {
    if (this != &o) {
      release();
      kind_ = std::exchange(o.kind_, Kind::Inherit);
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ChildStdio(const ChildStdio&) = delete;
  ~ChildStdio() { release(); }

  Kind kind() const { return kind_; }
  // The descriptor to install, or none for inherit.
  Option<RawFd> fd() const {
    if (kind_ == Kind::Inherit) return None;
    return fd_;
  }

 private:
  ChildStdio(Kind k, RawFd fd) : kind_(k), fd_(fd) {}
  void release() {
    if (kind_ == Kind::Owned && fd_ != -1) os::fd::owned::detail::close_fd(std::exchange(fd_, -1));
  }
  Kind kind_;
  RawFd fd_;
};

struct ChildPipes {
  ChildStdio stdin_;
  ChildStdio stdout_;
  ChildStdio stderr_;
};

// The parent's ends of the pipes made for the child.
struct StdioPipes {
  Option<AnonPipe> stdin_;
  Option<AnonPipe> stdout_;
  Option<AnonPipe> stderr_;
};

struct ChildStdioAndPipe {
  ChildStdio child;
  Option<AnonPipe> parent;
};
// The child's descriptor for a disposition; `readable` says whether the
// child reads from it (standard input).
ORVA_EXPORT io::Result<ChildStdioAndPipe> to_child_stdio(const Stdio& s, bool readable);

// A function run in the child between fork and exec: {object, table}.
struct CallbackVTable {
  void (*drop_in_place)(void*);
  usize size;
  usize align;
  io::Result<void> (*call)(void* self);
};
struct Callback {
  void* data;
  const CallbackVTable* vtable;

  io::Result<void> operator()() const { return vtable->call(data); }
  void destroy() const {
    vtable->drop_in_place(data);
    if (vtable->size != 0) alloc::dealloc(data, alloc::Layout{vtable->size, vtable->align});
  }
  template <typename F>
  static Callback make(F f);
};
static_assert(sizeof(Callback) == 16 && offsetof(CallbackVTable, call) == 24);

namespace detail {
template <typename F>
struct CallbackImpl {
  static void drop(void* p) { static_cast<F*>(p)->~F(); }
  static io::Result<void> call(void* p) { return (*static_cast<F*>(p))(); }
  static constexpr CallbackVTable table{&drop, sizeof(F), alignof(F), &call};
};
}  // namespace detail

template <typename F>
Callback Callback::make(F f) {
  F* p = boxed::box_new<F>(std::move(f));
  return Callback{p, &detail::CallbackImpl<F>::table};
}

class Command {
 public:
  ORVA_EXPORT explicit Command(OsStr program);
  ORVA_EXPORT ~Command();
  Command(Command&&) noexcept = default;
  Command(const Command&) = delete;

  ORVA_EXPORT void arg(OsStr a);
  ORVA_EXPORT void set_arg_0(OsStr a);
  ORVA_EXPORT void cwd(OsStr dir);
  // Also makes the working directory "/" unless one was set.
  ORVA_EXPORT void chroot(OsStr dir);
  void uid(u32 id) { uid_ = id; }
  void gid(u32 id) { gid_ = id; }
  ORVA_EXPORT void groups(Slice<const u32> list);
  void pgroup(i32 pg) { pgroup_ = pg; }
  void setsid(bool on) { setsid_ = on; }
  void create_pidfd(bool on) { create_pidfd_ = on; }
  void pre_exec(Callback f) { callbacks_.push(f); }
  void stdin_(Stdio s) { stdin_disp_ = std::move(s); }
  void stdout_(Stdio s) { stdout_disp_ = std::move(s); }
  void stderr_(Stdio s) { stderr_disp_ = std::move(s); }
  env::CommandEnv& env_mut() { return env_; }
  const env::CommandEnv& env() const { return env_; }

  // --- what the spawn reads ---------------------------------------------------
  CStr get_program_cstr() const { return program_.as_c_str(); }
  const CStringArray& get_argv() const { return args_; }
  ProgramKind get_program_kind() const { return kind_; }
  const Option<CString>& get_cwd() const { return cwd_; }
  const Option<CString>& get_chroot() const { return chroot_; }
  Option<u32> get_uid() const { return uid_; }
  Option<u32> get_gid() const { return gid_; }
  const Option<vec::Vec<u32>>& get_groups() const { return groups_; }
  Option<i32> get_pgroup() const { return pgroup_; }
  bool get_setsid() const { return setsid_; }
  bool get_create_pidfd() const { return create_pidfd_; }
  bool saw_nul() const { return has_nul_; }
  Slice<const Callback> get_closures() const { return callbacks_.as_slice(); }
  const Option<Stdio>& get_stdin() const { return stdin_disp_; }
  const Option<Stdio>& get_stdout() const { return stdout_disp_; }
  const Option<Stdio>& get_stderr() const { return stderr_disp_; }

  // The child's envp, or nothing when the environment is unchanged. An entry
  // holding NUL is left out and marks the command.
  ORVA_EXPORT Option<CStringArray> capture_env();
  // The parent's pipe ends and the child's descriptors. Standard input uses
  // the command's disposition, else `default_` if want_stdin, else Null.
  ORVA_EXPORT io::Result<std::pair<StdioPipes, ChildPipes>> setup_io(Stdio default_,
                                                                     bool want_stdin);

  // Starts the child: posix_spawnp where it can do what the command asks,
  // else fork and exec. Returns once the child runs the program or has been
  // reaped after failing to.
  ORVA_EXPORT io::Result<std::pair<::orva::sys::process::unix::unix::Process, StdioPipes>> spawn(
      Stdio default_, bool want_stdin);
  // Replaces the calling process; returns only the error of a failure.
  ORVA_EXPORT io::Error exec(Stdio default_);
  // The child's side between fork and exec; returns only on failure.
  ORVA_EXPORT io::Error do_exec(ChildPipes& stdio, const Option<CStringArray>& envp);

  // --- read-only views ------------------------------------------------------------
  OsStr get_program() const { return OsStr(program_.as_bytes()); }
  CStringIter get_args() const { return CStringIter(args_, 1); }
  Option<OsStr> get_current_dir() const {
    if (!cwd_) return None;
    return OsStr(cwd_->as_bytes());
  }
  env::CommandEnvs get_envs() const { return env::CommandEnvs(env_.vars().iter()); }
  env::EnvMap get_resolved_envs() const { return env_.capture(); }

 private:
  CString convert(OsStr s);

  CString program_;
  CStringArray args_;
  env::CommandEnv env_;
  ProgramKind kind_;
  Option<CString> cwd_;
  Option<CString> chroot_;
  Option<u32> uid_;
  Option<u32> gid_;
  Option<vec::Vec<u32>> groups_;
  Option<i32> pgroup_;
  bool setsid_ = false;
  bool create_pidfd_ = false;
  bool has_nul_ = false;
  vec::Vec<Callback> callbacks_;
  Option<Stdio> stdin_disp_;
  Option<Stdio> stdout_disp_;
  Option<Stdio> stderr_disp_;
};

// The text that stands in for a string holding NUL.
inline constexpr Str STRING_WITH_NUL = "<string-with-nul>";

}  // namespace orva::sys::process::unix::common

namespace orva::fmt {
// ["a", "b"]
template <>
struct Debug<sys::process::unix::common::CStringArray> {
  ORVA_EXPORT static Result fmt(const sys::process::unix::common::CStringArray& a, Formatter& f);
};
// The arguments after argument zero: ["-l", "x"]
template <>
struct Debug<sys::process::unix::common::CStringIter> {
  ORVA_EXPORT static Result fmt(const sys::process::unix::common::CStringIter& a, Formatter& f);
};
// Inherit, Null, MakePipe, Fd(OwnedFd { fd: N }), StaticFd(BorrowedFd { fd: N })
template <>
struct Debug<sys::process::unix::common::Stdio> {
  ORVA_EXPORT static Result fmt(const sys::process::unix::common::Stdio& s, Formatter& f);
};
// Plain: the shell-like line (cd "/tmp" && env -u X FOO="bar" "ls" "-l").
// Alternate: the structure "Command" with its set fields.
template <>
struct Debug<sys::process::unix::common::Command> {
  ORVA_EXPORT static Result fmt(const sys::process::unix::common::Command& c, Formatter& f);
};
}  // namespace orva::fmt

// Building a command description, its child environment and the child's
// standard-stream descriptors, and its two debug forms.
#include <fcntl.h>
#include <unistd.h>

#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/fmt/option.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/slice/memchr.hpp>
#include <orva/sys/process/unix/common.hpp>

#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::sys::process::unix::common {

using pal::unix::cvt;
using pal::unix::cvt_r;

// --- CStringArray -------------------------------------------------------------

CStringArray::CStringArray() : CStringArray(with_capacity(0)) {}

// Keeps the shape that execvp and posix_spawnp expect: string pointers followed by one null. The
// extra slot reserved here holds that null, so n pushes fit without growing the buffer.
CStringArray CStringArray::with_capacity(usize n) {
  CStringArray a(vec::Vec<const char*>::with_capacity(n + 1));
  a.ptrs_.push(nullptr);
  return a;
}

// Takes ownership of the string, which destroy() frees later. The new null is appended before the
// old one is overwritten, so [a, null] passes through [a, null, null] to [a, b, null] and stays
// terminated throughout.
void CStringArray::push(CString&& s) {
  // destroy() leaves no entries, not even the terminator. It is put back here, or the index
  // computed next would wrap.
  if (ptrs_.len() == 0) ptrs_.push(nullptr);
  usize last = ptrs_.len() - 1;
  ptrs_.push(nullptr);
  ptrs_[last] = std::move(s).into_raw();
}

void CStringArray::set_first(CString&& s) {
  if (len() == 0) {
    push(std::move(s));
    return;
  }
  // Takes back the pointer that into_raw() gave up, so the replaced string is freed when this
  // scope ends.
  CString old = CString::from_raw(const_cast<char*>(ptrs_[0]));
  ptrs_[0] = std::move(s).into_raw();
}

CStr CStringArray::operator[](usize i) const {
  if (i >= len()) panicking::panic_bounds_check(i, len(), ORVA_LOCATION());
  return get_unchecked(i);
}

void CStringArray::destroy() {
  usize n = len();
  for (usize i = 0; i < n; ++i) CString dropped = CString::from_raw(const_cast<char*>(ptrs_[i]));
  // Without this a second call would free the same strings again.
  ptrs_.set_len(0);
}

// --- Command ------------------------------------------------------------------

ProgramKind program_kind(Bytes p) {
  // "/bin/ls" is Absolute, "./ls" and "bin/ls" are Relative, and "ls" is PathLookup. An empty name
  // holds no slash and so also counts as PathLookup.
  if (p.len > 0 && p[0] == '/') return ProgramKind::Absolute;
  return slice::memchr::memchr('/', p).is_some() ? ProgramKind::Relative : ProgramKind::PathLookup;
}

namespace {
CString nul_placeholder() { return CString::new_(Str(STRING_WITH_NUL).bytes()).take_value(); }
}  // namespace

// Records a NUL byte in has_nul_ instead of returning an error, so the setters can stay void.
// exec() and spawn() test the flag before they start anything, so the placeholder is not run.
CString Command::convert(OsStr s) {
  auto r = CString::new_(s.as_encoded_bytes());
  if (r.is_ok()) return r.take_value();
  has_nul_ = true;
  return nul_placeholder();
}

Command::Command(OsStr program)
    : program_(CString::default_()), kind_(program_kind(program.as_encoded_bytes())) {
  // kind_ comes from the caller's bytes, so a placeholder does not affect it. convert() writes
  // has_nul_ and therefore runs in the body, when the members are initialised.
  program_ = convert(program);
  // argv[0] is a separate copy, so set_arg_0() can replace it while program_ still names what gets
  // executed.
  args_.push(program_.clone());
}

Command::~Command() {
  for (const Callback& c : callbacks_.as_slice()) c.destroy();
}

void Command::arg(OsStr a) { args_.push(convert(a)); }
void Command::set_arg_0(OsStr a) { args_.set_first(convert(a)); }
void Command::cwd(OsStr dir) { cwd_ = convert(dir); }
void Command::chroot(OsStr dir) {
  chroot_ = convert(dir);
  // Without this the child would keep a working directory outside the new root. A cwd() call
  // before or after this one wins, since it assigns unconditionally.
  if (!cwd_) cwd_ = CString::new_(Str("/").bytes()).take_value();
}
// An empty list still counts as set: do_exec() then calls setgroups with zero entries.
void Command::groups(Slice<const u32> list) { groups_ = vec::Vec<u32>::from_slice(list); }

// None means the environment was not changed, and the child then uses the parent's environ.
// Callers must run this before they test has_nul_, because a NUL in a key or value is left out of
// the result and reported through that flag.
Option<CStringArray> Command::capture_env() {
  Option<env::EnvMap> maybe = env_.capture_if_changed();
  if (!maybe) return None;
  env::EnvMap vars = maybe.take();
  CStringArray result = CStringArray::with_capacity(vars.len());
  auto it = std::move(vars).into_iter();
  while (auto e = it.next()) {
    OsString k = std::move(e->key);
    // Room for "=", the value and the terminating NUL in one block.
    k.reserve(e->value.len() + 2);
    k.push_str("=");
    k.push(e->value.as_slice());
    auto c = CString::from_vec(std::move(k).into_encoded_bytes());
    if (c.is_ok())
      result.push(c.take_value());
    else
      has_nul_ = true;
  }
  return result;
}

// readable is seen from the child: true for its stdin, false for stdout and stderr. The parent
// member is filled just for MakePipe.
io::Result<ChildStdioAndPipe> to_child_stdio(const Stdio& s, bool readable) {
  using K = Stdio::Kind;
  switch (s.kind()) {
    case K::Inherit:
      return ChildStdioAndPipe{ChildStdio::inherit(), None};
    case K::Null: {
      // Close-on-exec keeps this descriptor out of the new program. The dup2 copy on 0, 1 or 2
      // does not inherit the flag.
      int flags = (readable ? O_RDONLY : O_WRONLY) | O_CLOEXEC;
      auto r = cvt_r([&] { return ::open64("/dev/null", flags, 0666); });
      if (r.is_err()) return Err{r.take_error()};
      return ChildStdioAndPipe{ChildStdio::owned(FileDesc::from_raw_fd(r.value())), None};
    }
    case K::MakePipe: {
      auto p = pipe::unix::pipe();
      if (p.is_err()) return Err{p.take_error()};
      auto ends = p.take_value();
      // The pair holds the read end first. A child's stdin takes that end and the parent keeps the
      // write end; for output the roles swap.
      if (readable)
        return ChildStdioAndPipe{ChildStdio::owned(std::move(ends.first).into_inner()),
                                 Option<AnonPipe>(std::move(ends.second))};
      return ChildStdioAndPipe{ChildStdio::owned(std::move(ends.second).into_inner()),
                               Option<AnonPipe>(std::move(ends.first))};
    }
    case K::Fd:
      // Arranging the child's 0 to 2 must not overwrite the descriptor
      // before it is installed: a low one moves above 2 first.
      if (s.raw_fd() <= 2) {
        // With stdout set to 2 and stderr to 1, a direct dup2(2, 1) would destroy descriptor 1
        // before dup2(1, 2) could copy it. The duplicate gets the lowest free number from 3 up and
        // is owned by the ChildStdio.
        auto r = cvt(::fcntl(s.raw_fd(), F_DUPFD_CLOEXEC, 3));
        if (r.is_err()) return Err{r.take_error()};
        return ChildStdioAndPipe{ChildStdio::owned(FileDesc::from_raw_fd(r.value())), None};
      }
      return ChildStdioAndPipe{ChildStdio::explicit_fd(s.raw_fd()), None};
    case K::StaticFd: {
      auto r = cvt(::fcntl(s.raw_fd(), F_DUPFD_CLOEXEC, 3));
      if (r.is_err()) return Err{r.take_error()};
      return ChildStdioAndPipe{ChildStdio::owned(FileDesc::from_raw_fd(r.value())), None};
    }
  }
  return ChildStdioAndPipe{ChildStdio::inherit(), None};
}

io::Result<std::pair<StdioPipes, ChildPipes>> Command::setup_io(Stdio default_, bool want_stdin) {
  Stdio null = Stdio::null();
  // A disposition set on the command beats both defaults. With a MakePipe default and want_stdin
  // false, stdin comes from /dev/null while stdout and stderr still get pipes.
  const Stdio& default_stdin = want_stdin ? default_ : null;
  const Stdio& in = stdin_disp_ ? *stdin_disp_ : default_stdin;
  const Stdio& out = stdout_disp_ ? *stdout_disp_ : default_;
  const Stdio& err = stderr_disp_ ? *stderr_disp_ : default_;
  // A failure drops what the earlier translations made, closing it.
  auto i = to_child_stdio(in, true);
  if (i.is_err()) return Err{i.take_error()};
  auto o = to_child_stdio(out, false);
  if (o.is_err()) return Err{o.take_error()};
  auto e = to_child_stdio(err, false);
  if (e.is_err()) return Err{e.take_error()};
  ChildStdioAndPipe ci = i.take_value(), co = o.take_value(), ce = e.take_value();
  StdioPipes ours{std::move(ci.parent), std::move(co.parent), std::move(ce.parent)};
  ChildPipes theirs{std::move(ci.child), std::move(co.child), std::move(ce.child)};
  return std::pair<StdioPipes, ChildPipes>(std::move(ours), std::move(theirs));
}

}  // namespace orva::sys::process::unix::common

namespace orva::fmt {

namespace pc = sys::process::unix::common;

Result Debug<pc::CStringArray>::fmt(const pc::CStringArray& a, Formatter& f) {
  builders::DebugList l = f.debug_list();
  for (usize i = 0; i < a.len(); ++i) {
    ffi::CStr s = a.get_unchecked(i);
    l.entry(s);
  }
  return l.finish();
}

Result Debug<pc::CStringIter>::fmt(const pc::CStringIter& it, Formatter& f) {
  builders::DebugList l = f.debug_list();
  // next() advances the iterator, so formatting walks a copy and leaves the caller's position
  // alone.
  pc::CStringIter copy = it;
  while (auto s = copy.next()) l.entry(*s);
  return l.finish();
}

Result Debug<pc::Stdio>::fmt(const pc::Stdio& s, Formatter& f) {
  using K = pc::Stdio::Kind;
  switch (s.kind()) {
    case K::Inherit:
      return f.write_str("Inherit");
    case K::Null:
      return f.write_str("Null");
    case K::MakePipe:
      return f.write_str("MakePipe");
    case K::Fd: {
      // The descriptor stays the disposition's: shown, not taken.
      os::fd::OwnedFd view = os::fd::OwnedFd::from_raw_fd(s.raw_fd());
      // Kept in a variable because view must give up the descriptor before the return; its
      // destructor would otherwise close one that the Stdio still uses.
      Result r = f.debug_tuple_field1_finish("Fd", DynDebug::of(view));
      (void)std::move(view).into_raw_fd();
      return r;
    }
    case K::StaticFd: {
      os::fd::BorrowedFd b = os::fd::BorrowedFd::borrow_raw(s.raw_fd());
      return f.debug_tuple_field1_finish("StaticFd", DynDebug::of(b));
    }
  }
  return RESULT_OK;
}

namespace {
struct GroupList {
  const vec::Vec<u32>* v;
};
}  // namespace
template <>
struct Debug<GroupList> {
  static Result fmt(const GroupList& g, Formatter& f) {
    builders::DebugList l = f.debug_list();
    for (const u32& x : g.v->as_slice()) l.entry(x);
    return l.finish();
  }
};

namespace {
Result write_lossy(Formatter& f, ffi::OsStr s) {
  borrow::Cow<Str> text = s.to_string_lossy();
  return f.write_str(text.as_str());
}

// Prints a shell-like line, for example: cd "/tmp" && env -u A B="1" "ls" "-l".
Result plain(const pc::Command& c, Formatter& f) {
  if (auto dir = c.get_current_dir()) {
    if (f.write_str("cd ").is_err()) return RESULT_ERR;
    if (Debug<ffi::CString>::fmt(*c.get_cwd(), f).is_err()) return RESULT_ERR;
    if (f.write_str(" && ").is_err()) return RESULT_ERR;
  }
  const auto& env = c.env();
  if (env.is_cleared()) {
    if (f.write_str("env -i ").is_err()) return RESULT_ERR;
  } else {
    bool any = false;
    auto it = env.vars().iter();
    while (auto e = it.next()) {
      // An entry without a value marks a removal. Set variables wait for the second loop, because
      // env takes its -u options before the assignments.
      if (e->value) continue;
      // "env " is printed once, before the first removal. With assignments alone it does not
      // appear, as in B="1" "ls".
      if (!any && f.write_str("env ").is_err()) return RESULT_ERR;
      any = true;
      if (f.write_str("-u ").is_err() || write_lossy(f, e->key.as_slice()).is_err() ||
          f.write_str(" ").is_err())
        return RESULT_ERR;
    }
  }
  auto it = env.vars().iter();
  while (auto e = it.next()) {
    if (!e->value) continue;
    if (write_lossy(f, e->key.as_slice()).is_err() || f.write_str("=").is_err() ||
        Debug<ffi::OsStr>::fmt(e->value->as_slice(), f).is_err() || f.write_str(" ").is_err())
      return RESULT_ERR;
  }
  const pc::CStringArray& argv = c.get_argv();
  ffi::CStr arg0 = argv.get_unchecked(0);
  // The executed program is shown in brackets when argv[0] differs from it: "/bin/ls" run as "x"
  // prints ["/bin/ls"] "x".
  if (!(c.get_program_cstr() == arg0)) {
    if (f.write_str("[").is_err() || Debug<ffi::CStr>::fmt(c.get_program_cstr(), f).is_err() ||
        f.write_str("] ").is_err())
      return RESULT_ERR;
  }
  if (Debug<ffi::CStr>::fmt(arg0, f).is_err()) return RESULT_ERR;
  for (usize i = 1; i < argv.len(); ++i) {
    ffi::OsStr a(argv.get_unchecked(i).to_bytes());
    if (f.write_str(" ").is_err() || Debug<ffi::OsStr>::fmt(a, f).is_err()) return RESULT_ERR;
  }
  return RESULT_OK;
}

Result alternate(const pc::Command& c, Formatter& f) {
  builders::DebugStruct d = f.debug_struct("Command");
  ffi::CStr program = c.get_program_cstr();
  d.field("program", program).field("args", c.get_argv());
  // Optional settings are left out when unset, while program, args and create_pidfd are printed in
  // either case.
  if (!c.env().is_unchanged()) d.field("env", c.env());
  if (c.get_cwd()) d.field("cwd", c.get_cwd());
  Option<u32> uid = c.get_uid(), gid = c.get_gid();
  if (uid) d.field("uid", uid);
  if (gid) d.field("gid", gid);
  Option<GroupList> groups;
  if (c.get_groups()) {
    groups = GroupList{&*c.get_groups()};
    d.field("groups", groups);
  }
  if (c.get_stdin()) d.field("stdin", c.get_stdin());
  if (c.get_stdout()) d.field("stdout", c.get_stdout());
  if (c.get_stderr()) d.field("stderr", c.get_stderr());
  Option<i32> pgroup = c.get_pgroup();
  if (pgroup) d.field("pgroup", pgroup);
  bool pidfd = c.get_create_pidfd();
  return d.field("create_pidfd", pidfd).finish();
}
}  // namespace

Result Debug<pc::Command>::fmt(const pc::Command& c, Formatter& f) {
  return f.alternate() ? alternate(c, f) : plain(c, f);
}

}  // namespace orva::fmt

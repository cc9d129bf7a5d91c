// The by-path operations: one system call each (chmod and the opens retried
// on EINTR), plus recursive directory creation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orva/fmt/builders.hpp>
#include <orva/sys/fs/unix/dir.hpp>
#include <orva/sys/fs/unix/ops.hpp>
#include <orva/vec.hpp>

#include "hosted/sys/fs/path_cstr.hpp"

namespace orva::sys::fs::unix {

using orva::io::Error;
using orva::io::ErrorKind;
using orva::path::Path;
using pal::unix::cvt_r;

// The process umask removes bits from mode. Anything already at the path, even a dangling symbolic
// link, makes this fail with AlreadyExists.
orva::io::Result<void> mkdir(Path p, u32 mode) {
  return with_path(p, [&](const char* s) { return check(::mkdir(s, static_cast<mode_t>(mode))); });
}

namespace {

// Follows links, so a symbolic link to a directory counts. A failing stat counts as "no", which
// makes create_dir_all report its original mkdir error.
bool is_dir(Path p) {
  auto a = stat(p);
  return a.is_ok() && a.value().file_type().is_dir();
}

// Whether the walk upwards may try this ancestor: not the empty path, and
// not a root (a path without a parent).
bool walkable(Path p) { return !p.as_bytes().empty() && p.parent().is_some(); }

}  // namespace

// Tries the full path first, so a directory whose parent exists costs one mkdir. Otherwise it
// climbs to the first level that exists or can be made, then creates the rest downwards. With only
// "a" present, "a/b/c" fails with NotFound, "a/b" is created, and the second pass makes "a/b/c".
// An empty path or a root succeeds without a system call.
orva::io::Result<void> create_dir_all(Path p, u32 mode) {
  if (!walkable(p)) return {};
  // Upwards: count the missing levels until one exists or is created.
  usize missing = 0;
  for (Path a = p; walkable(a); a = *a.parent()) {
    auto r = mkdir(a, mode);
    if (r.is_ok()) break;
    ErrorKind k = r.error().kind();
    if (k == ErrorKind::NotFound) {
      ++missing;
      continue;
    }
    // mkdir reports AlreadyExists for any kind of file, hence the check: a regular file in the way
    // ends the walk with that error.
    if (k == ErrorKind::AlreadyExists && is_dir(a)) break;
    return r;
  }
  // Nothing was missing: the first mkdir succeeded, or the directory was already there.
  if (missing == 0) return {};
  vec::Vec<Path> chain = vec::Vec<Path>::with_capacity(missing);
  Path a = p;
  // Repeats the climb to record the missing levels, innermost first, so chain[0] is p itself and
  // the loop below has to run backwards to create parents before children.
  for (usize i = 0; i < missing; ++i, a = *a.parent()) chain.push(a);
  // Downwards from the outermost missing level; a level another process
  // created meanwhile is fine.
  for (usize i = missing; i-- > 0;) {
    auto r = mkdir(chain[i], mode);
    if (r.is_err() && !(r.error().kind() == ErrorKind::AlreadyExists && is_dir(chain[i]))) return r;
  }
  return {};
}

// The two modes treat an existing directory differently: the recursive one accepts it, the plain
// one returns AlreadyExists. The qualified name is needed because this member hides the free
// function.
orva::io::Result<void> DirBuilder::mkdir(Path p) const {
  return recursive ? create_dir_all(p, mode) : unix::mkdir(p, mode);
}

orva::io::Result<void> unlink(Path p) {
  return with_path(p, [](const char* s) { return check(::unlink(s)); });
}

orva::io::Result<void> rmdir(Path p) {
  return with_path(p, [](const char* s) { return check(::rmdir(s)); });
}

// An existing file at the destination is replaced atomically; source and destination must be on
// the same mounted filesystem.
orva::io::Result<void> rename(Path from, Path to) {
  return with_paths(from, to, [](const char* a, const char* b) { return check(::rename(a, b)); });
}

orva::io::Result<void> link(Path existing, Path created) {
  return with_paths(existing, created, [](const char* a, const char* b) {
    // With flags 0 a symbolic link as source is itself given the new name, not its target. POSIX
    // leaves this choice open for plain link, so linkat is used to fix it.
    return check(::linkat(AT_FDCWD, a, AT_FDCWD, b, 0));
  });
}

// The target text is stored unchecked: it need not exist, and a relative one is later resolved
// from the directory holding the link.
orva::io::Result<void> symlink(Path target, Path link) {
  return with_paths(target, link,
                    [](const char* a, const char* b) { return check(::symlink(a, b)); });
}

orva::io::Result<void> set_perm_nofollow(Path p, FilePermissions perm) {
  // Read access: enough for fchmod, and it opens directories too. A final
  // symbolic link makes the open fail with ELOOP instead of being followed.
  OpenOptions o;
  o.read(true);
  o.custom_flags(O_NOFOLLOW);
  o.mode(0666);
  auto f = File::open(p, o);
  if (f.is_err()) return Err{f.take_error()};
  // Working through the descriptor changes the very file that was opened, even if the path is
  // renamed in between.
  return f.value().set_permissions(perm);
}

namespace {
orva::io::Result<void> utimens(Path p, FileTimes t, int flags) {
  struct timespec ts[2] = {
      {static_cast<time_t>(t.accessed.tv_sec), static_cast<long>(t.accessed.tv_nsec)},
      {static_cast<time_t>(t.modified.tv_sec), static_cast<long>(t.modified.tv_nsec)},
  };
  return with_path(p, [&](const char* s) { return check(::utimensat(AT_FDCWD, s, ts, flags)); });
}
// An ID of -1 tells the chown family to leave that owner or group alone. An explicit 0xFFFFFFFF
// therefore has the same effect as None.
uid_t id_or_unchanged(Option<u32> v) { return v ? static_cast<uid_t>(*v) : static_cast<uid_t>(-1); }
}  // namespace

orva::io::Result<void> set_times(Path p, FileTimes times) { return utimens(p, times, 0); }
orva::io::Result<void> set_times_nofollow(Path p, FileTimes times) {
  return utimens(p, times, AT_SYMLINK_NOFOLLOW);
}

// Follows a final symbolic link and changes its target, whereas lchown changes the link itself.
orva::io::Result<void> chown(Path p, Option<u32> uid, Option<u32> gid) {
  return with_path(p, [&](const char* s) {
    return check(::chown(s, id_or_unchanged(uid), static_cast<gid_t>(id_or_unchanged(gid))));
  });
}
orva::io::Result<void> lchown(Path p, Option<u32> uid, Option<u32> gid) {
  return with_path(p, [&](const char* s) {
    return check(::lchown(s, id_or_unchanged(uid), static_cast<gid_t>(id_or_unchanged(gid))));
  });
}
orva::io::Result<void> fchown(RawFd fd, Option<u32> uid, Option<u32> gid) {
  return check(::fchown(fd, id_or_unchanged(uid), static_cast<gid_t>(id_or_unchanged(gid))));
}

// The working directory does not move with the root, so relative paths can still reach outside it
// until the caller changes directory.
orva::io::Result<void> chroot(Path p) {
  return with_path(p, [](const char* s) { return check(::chroot(s)); });
}

orva::io::Result<void> mkfifo(Path p, u32 mode) {
  return with_path(p, [&](const char* s) { return check(::mkfifo(s, static_cast<mode_t>(mode))); });
}

// Only NotFound counts as absence; other failures, such as a denied search permission, are
// returned because they leave the question open. Links are followed, so a dangling one yields
// false.
orva::io::Result<bool> exists(Path p) {
  auto a = stat(p);
  if (a.is_ok()) return true;
  if (a.error().kind() == ErrorKind::NotFound) return false;
  return Err{a.take_error()};
}

}  // namespace orva::sys::fs::unix

namespace orva::sys::fs::unix::dir {

namespace {
// Composes the flags by the same rules as File::open_c, including the removal of access bits from
// the custom flags.
orva::io::Result<int> open_flags(const OpenOptions& opts) {
  auto access = opts.get_access_mode();
  if (access.is_err()) return Err{access.take_error()};
  auto creation = opts.get_creation_mode();
  if (creation.is_err()) return Err{creation.take_error()};
  return O_CLOEXEC | access.value() | creation.value() | (opts.custom_flags_ & ~O_ACCMODE);
}
}  // namespace

orva::io::Result<Dir> Dir::open(orva::path::Path path, const OpenOptions& opts) {
  auto flags = open_flags(opts);
  if (flags.is_err()) return Err{flags.take_error()};
  return with_path(path, [&](const char* s) -> orva::io::Result<Dir> {
    // O_DIRECTORY makes the open fail when the path names something other than a directory.
    auto fd = cvt_r([&] { return ::open64(s, flags.value() | O_DIRECTORY, opts.mode_); });
    if (fd.is_err()) return Err{fd.take_error()};
    return Dir(FileDesc::from_raw_fd(fd.value()));
  });
}

orva::io::Result<File> Dir::open_file(orva::path::Path name, const OpenOptions& opts) const {
  auto flags = open_flags(opts);
  if (flags.is_err()) return Err{flags.take_error()};
  return with_path(name, [&](const char* s) -> orva::io::Result<File> {
    // A relative name is looked up from the open directory, so renaming that directory does not
    // matter. An absolute name ignores the descriptor.
    auto fd = cvt_r([&] { return ::openat64(as_raw_fd(), s, flags.value(), opts.mode_); });
    if (fd.is_err()) return Err{fd.take_error()};
    return File::from_raw_fd(fd.value());
  });
}

}  // namespace orva::sys::fs::unix::dir

namespace orva::fmt {

// Only the mode is printed; the recursive setting is not part of this form.
Result Debug<sys::fs::unix::DirBuilder>::fmt(const sys::fs::unix::DirBuilder& b, Formatter& f) {
  sys::fs::unix::Mode m{b.mode};
  return f.debug_struct("DirBuilder").field("mode", m).finish();
}

}  // namespace orva::fmt

// Tree removal relative to open descriptors. Each level is opened with
// O_NOFOLLOW | O_DIRECTORY relative to its parent's descriptor, so nothing
// outside the tree can be reached: a symbolic link anywhere (including one
// swapped in for a directory while the walk runs) fails that open with
// ELOOP or ENOTDIR and is unlinked as the link it is.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <orva/sys/fs/unix/ops.hpp>
#include <orva/sys/fs/unix/read_dir.hpp>

#include "hosted/sys/fs/path_cstr.hpp"

namespace orva::sys::fs::unix {

using orva::io::Error;
using orva::io::ErrorKind;
using pal::unix::cvt_r;

namespace {

bool is_enoent(const Error& e) { return e.raw_os_error().value_or(0) == ENOENT; }

orva::io::Result<void> remove_dir_all_recursive(int parent, const char* name) {
  int base = parent == -1 ? AT_FDCWD : parent;
  auto fd = cvt_r(
      [&] { return ::openat64(base, name, O_CLOEXEC | O_RDONLY | O_NOFOLLOW | O_DIRECTORY); });
  if (fd.is_err()) {
    int code = fd.error().raw_os_error().value_or(0);
    if (code == ENOTDIR || code == ELOOP) {
      // Not a directory, or a link: remove the name itself. The starting
      // path has no parent to remove it from.
      if (parent == -1) return Err{fd.take_error()};
      return check(::unlinkat(parent, name, 0));
    }
    return Err{fd.take_error()};
  }
  DIR* d = ::fdopendir(fd.value());
  if (d == nullptr) {
    Error e = Error::last_os_error();
    ::close(fd.value());
    return Err{static_cast<Error&&>(e)};
  }
  {
    // The stream owns the descriptor from here; the record closes it.
    DirStream stream(d);
    int dfd = fd.value();
    for (;;) {
      errno = 0;
      struct dirent64* e = ::readdir64(d);
      if (e == nullptr) {
        if (errno != 0) return Err{Error::last_os_error()};
        break;
      }
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      orva::io::Result<void> r = (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN)
                                     ? remove_dir_all_recursive(dfd, n)
                                     : check(::unlinkat(dfd, n, 0));
      // An entry that vanished meanwhile is what removal wanted anyway.
      if (r.is_err() && !is_enoent(r.error())) return r;
    }
  }
  auto r = check(::unlinkat(base, name, AT_REMOVEDIR));
  if (r.is_err() && r.error().kind() == ErrorKind::NotFound) return {};
  return r;
}

}  // namespace

orva::io::Result<void> remove_dir_all(orva::path::Path p) {
  auto attr = lstat(p);
  if (attr.is_err()) return Err{attr.take_error()};
  if (attr.value().file_type().is_symlink()) return unlink(p);
  return with_path(p, [](const char* s) { return remove_dir_all_recursive(-1, s); });
}

}  // namespace orva::sys::fs::unix

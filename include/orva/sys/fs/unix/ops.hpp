// Operations on the directory tree by path: creating and removing
// directories (a whole chain, a whole tree), renaming and linking, copying a
// file with its permissions, and the attribute changes made by path. Every
// path reaches the kernel through the small C string helper, so an interior
// NUL is refused before any system call.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/path.hpp>
#include <orva/support/option.hpp>
#include <orva/sys/fs/unix.hpp>

namespace orva::sys::fs::unix {

class DirBuilder {
 public:
  u32 mode = 0777;
  bool recursive = false;

  // Non-recursive: one mkdir. Recursive: the missing ancestors from the
  // outermost inwards, tolerating directories created meanwhile by others.
  ORVA_EXPORT orva::io::Result<void> mkdir(orva::path::Path p) const;
};

// mkdir(path, mode).
ORVA_EXPORT orva::io::Result<void> mkdir(orva::path::Path p, u32 mode);
// The recursive form of DirBuilder.
ORVA_EXPORT orva::io::Result<void> create_dir_all(orva::path::Path p, u32 mode);
ORVA_EXPORT orva::io::Result<void> unlink(orva::path::Path p);
ORVA_EXPORT orva::io::Result<void> rmdir(orva::path::Path p);
ORVA_EXPORT orva::io::Result<void> rename(orva::path::Path from, orva::path::Path to);
// linkat without AT_SYMLINK_FOLLOW: a link as `existing` is linked itself.
ORVA_EXPORT orva::io::Result<void> link(orva::path::Path existing, orva::path::Path created);
// The target text is stored as given.
ORVA_EXPORT orva::io::Result<void> symlink(orva::path::Path target, orva::path::Path link);
// Removes a tree without ever following a symbolic link: every level is
// opened relative to its parent with O_NOFOLLOW, so a link planted in the
// tree, or a directory swapped for one during the walk, is unlinked, never
// entered. Entries that vanish meanwhile are not errors.
ORVA_EXPORT orva::io::Result<void> remove_dir_all(orva::path::Path p);
// The contents and permissions of a regular file (or a link to one) into
// `to`; the number of bytes copied.
ORVA_EXPORT orva::io::Result<u64> copy(orva::path::Path from, orva::path::Path to);
// Opens `p` without following a final link and fchmods the descriptor.
ORVA_EXPORT orva::io::Result<void> set_perm_nofollow(orva::path::Path p, FilePermissions perm);
// utimensat with or without AT_SYMLINK_NOFOLLOW; absent times stay.
ORVA_EXPORT orva::io::Result<void> set_times(orva::path::Path p, FileTimes times);
ORVA_EXPORT orva::io::Result<void> set_times_nofollow(orva::path::Path p, FileTimes times);
// An absent owner or group is left unchanged.
ORVA_EXPORT orva::io::Result<void> chown(orva::path::Path p, Option<u32> uid, Option<u32> gid);
ORVA_EXPORT orva::io::Result<void> lchown(orva::path::Path p, Option<u32> uid, Option<u32> gid);
ORVA_EXPORT orva::io::Result<void> fchown(RawFd fd, Option<u32> uid, Option<u32> gid);
ORVA_EXPORT orva::io::Result<void> chroot(orva::path::Path p);
ORVA_EXPORT orva::io::Result<void> mkfifo(orva::path::Path p, u32 mode);
// stat following links: true, false for NotFound, any other error as is.
ORVA_EXPORT orva::io::Result<bool> exists(orva::path::Path p);

}  // namespace orva::sys::fs::unix

namespace orva::fmt {
// `DirBuilder { mode: 0o000777 }`.
template <>
struct Debug<sys::fs::unix::DirBuilder> {
  ORVA_EXPORT static Result fmt(const sys::fs::unix::DirBuilder& b, Formatter& f);
};
}  // namespace orva::fmt

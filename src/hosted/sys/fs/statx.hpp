// The statx attempt shared by every attribute query of the library.
#pragma once

#include <orva/sys/fs/unix.hpp>

namespace orva::sys::fs::unix {

// statx(fd, path, flags, STATX_MASK). None means it was not attempted, or the
// process has just learned that it cannot be used: the caller falls back to
// the stat family.
Option<orva::io::Result<FileAttr>> try_statx(int fd, const char* path, int flags);

}  // namespace orva::sys::fs::unix

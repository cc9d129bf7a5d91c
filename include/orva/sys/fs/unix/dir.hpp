// An open directory used as the base of relative opens.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/path.hpp>
#include <orva/sys/fd/unix.hpp>
#include <orva/sys/fs/unix.hpp>

namespace orva::sys::fs::unix::dir {

class Dir {
 public:
  explicit Dir(FileDesc fd) : fd_(static_cast<FileDesc&&>(fd)) {}
  // The open options' flags plus O_DIRECTORY; open64, retried on EINTR.
  ORVA_EXPORT static orva::io::Result<Dir> open(orva::path::Path path, const OpenOptions& opts);
  // The same flags without O_DIRECTORY, relative to this directory:
  // openat64, retried on EINTR.
  ORVA_EXPORT orva::io::Result<File> open_file(orva::path::Path name,
                                               const OpenOptions& opts) const;

  const FileDesc& as_inner() const { return fd_; }
  RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  RawFd into_raw_fd() && { return static_cast<FileDesc&&>(fd_).into_raw_fd(); }

 private:
  FileDesc fd_;
};
static_assert(sizeof(Dir) == 4);

}  // namespace orva::sys::fs::unix::dir

namespace orva::fmt {
// As for files, under the name Dir.
template <>
struct Debug<sys::fs::unix::dir::Dir> {
  static Result fmt(const sys::fs::unix::dir::Dir& d, Formatter& f) {
    return sys::fs::unix::debug_path_fd(d.as_raw_fd(), f, "Dir");
  }
};
}  // namespace orva::fmt

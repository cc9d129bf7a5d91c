// Anonymous pipes on Linux: both ends come from one pipe2 call with
// O_CLOEXEC, so neither can leak into a child started meanwhile by another
// thread. Each end owns one descriptor and reads and writes with the
// descriptor primitives (one system call each, no retry).
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/borrowed_buf.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/os/fd/owned.hpp>
#include <orva/support/slice.hpp>
#include <orva/sys/fd/unix.hpp>
#include <orva/vec.hpp>

namespace orva::sys::pipe::unix {

using fd::unix::FileDesc;
using os::fd::BorrowedFd;
using os::fd::OwnedFd;
using os::fd::RawFd;

// One end of an anonymous pipe (also what child stdio pipes are made of).
class AnonPipe {
 public:
  explicit AnonPipe(FileDesc fd) : fd_(static_cast<FileDesc&&>(fd)) {}
  // Adopting -1 panics with "fd != -1".
  static AnonPipe from_raw_fd(RawFd fd) { return AnonPipe(FileDesc::from_raw_fd(fd)); }

  const FileDesc& as_inner() const { return fd_; }
  FileDesc into_inner() && { return static_cast<FileDesc&&>(fd_); }
  RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  BorrowedFd as_fd() const { return fd_.as_fd(); }
  RawFd into_raw_fd() && { return static_cast<FileDesc&&>(fd_).into_raw_fd(); }

  orva::io::Result<usize> read(MutBytes buf) const { return fd_.read(buf); }
  orva::io::Result<void> read_buf(orva::io::BorrowedCursor c) const { return fd_.read_buf(c); }
  orva::io::Result<usize> read_vectored(Slice<orva::io::IoSliceMut> bufs) const {
    return fd_.read_vectored(bufs);
  }
  bool is_read_vectored() const { return true; }
  // The growth protocol without a size hint: a pipe has no size.
  orva::io::Result<usize> read_to_end(vec::Vec<u8>& buf) const { return fd_.read_to_end(buf); }
  orva::io::Result<usize> write(Bytes buf) const { return fd_.write(buf); }
  orva::io::Result<usize> write_vectored(Slice<const orva::io::IoSlice> bufs) const {
    return fd_.write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  orva::io::Result<void> flush() const { return {}; }

  // fcntl(F_DUPFD_CLOEXEC, 3).
  orva::io::Result<AnonPipe> try_clone() const {
    auto r = fd_.try_clone();
    if (r.is_err()) return Err{r.take_error()};
    return AnonPipe(r.take_value());
  }

 private:
  FileDesc fd_;
};
static_assert(sizeof(AnonPipe) == 4);

// pipe2(O_CLOEXEC): the read end first, the write end second.
ORVA_EXPORT orva::io::Result<std::pair<AnonPipe, AnonPipe>> pipe();

}  // namespace orva::sys::pipe::unix

namespace orva::fmt {
// `AnonPipe(FileDesc(N))`.
template <>
struct Debug<sys::pipe::unix::AnonPipe> {
  ORVA_EXPORT static Result fmt(const sys::pipe::unix::AnonPipe& p, Formatter& f);
};
}  // namespace orva::fmt

// The hosted layer's descriptor object. Every operation is exactly one
// system call without retry; the retry on EINTR belongs to the read and
// write protocols built on top.
#pragma once

#include <orva/config.hpp>
#include <orva/io/borrowed_buf.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/os/fd/owned.hpp>
#include <orva/support/slice.hpp>
#include <orva/vec.hpp>

namespace orva::sys::fd::unix {

using os::fd::BorrowedFd;
using os::fd::OwnedFd;
using os::fd::RawFd;

// Largest request handed to a single read or write: the kernel's byte
// counts are signed.
inline constexpr usize READ_LIMIT = 0x7FFF'FFFF'FFFF'FFFF;
// IOV_MAX on Linux; longer lists are truncated, so the call transfers less.
inline constexpr usize MAX_IOV = 1024;

class FileDesc {
 public:
  explicit FileDesc(OwnedFd fd) : fd_(static_cast<OwnedFd&&>(fd)) {}
  static FileDesc from_raw_fd(RawFd fd) { return FileDesc(OwnedFd::from_raw_fd(fd)); }

  RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  BorrowedFd as_fd() const { return fd_.as_fd(); }
  const OwnedFd& as_inner() const { return fd_; }
  OwnedFd into_inner() && { return static_cast<OwnedFd&&>(fd_); }
  RawFd into_raw_fd() && { return static_cast<OwnedFd&&>(fd_).into_raw_fd(); }

  ORVA_EXPORT orva::io::Result<usize> read(MutBytes buf) const;
  ORVA_EXPORT orva::io::Result<void> read_buf(orva::io::BorrowedCursor cursor) const;
  ORVA_EXPORT orva::io::Result<usize> read_vectored(Slice<orva::io::IoSliceMut> bufs) const;
  ORVA_EXPORT orva::io::Result<usize> read_at(MutBytes buf, u64 offset) const;
  ORVA_EXPORT orva::io::Result<void> read_buf_at(orva::io::BorrowedCursor cursor, u64 offset) const;
  ORVA_EXPORT orva::io::Result<usize> read_vectored_at(Slice<orva::io::IoSliceMut> bufs,
                                                       u64 offset) const;
  ORVA_EXPORT orva::io::Result<usize> write(Bytes buf) const;
  ORVA_EXPORT orva::io::Result<usize> write_vectored(Slice<const orva::io::IoSlice> bufs) const;
  ORVA_EXPORT orva::io::Result<usize> write_at(Bytes buf, u64 offset) const;
  ORVA_EXPORT orva::io::Result<usize> write_vectored_at(Slice<const orva::io::IoSlice> bufs,
                                                        u64 offset) const;
  // Reads until end of input with the growth protocol, retrying EINTR.
  ORVA_EXPORT orva::io::Result<usize> read_to_end(vec::Vec<u8>& buf) const;
  bool is_read_vectored() const { return true; }
  bool is_write_vectored() const { return true; }

  ORVA_EXPORT orva::io::Result<void> set_cloexec() const;
  ORVA_EXPORT orva::io::Result<void> set_nonblocking(bool on) const;
  // fcntl(F_DUPFD_CLOEXEC, 3): the lowest free number >= 3, close-on-exec.
  ORVA_EXPORT orva::io::Result<FileDesc> try_clone() const;
  orva::io::Result<FileDesc> duplicate() const { return try_clone(); }

 private:
  OwnedFd fd_;
};
static_assert(sizeof(FileDesc) == 4);

}  // namespace orva::sys::fd::unix

namespace orva::fmt {
// `FileDesc(N)`.
template <>
struct Debug<sys::fd::unix::FileDesc> {
  ORVA_EXPORT static Result fmt(const sys::fd::unix::FileDesc& v, Formatter& f);
};
}  // namespace orva::fmt

/*
 * Wraps the descriptor system calls as `FileDesc` methods that return a result. Each transfer
 * clamps its length or buffer count, makes one system call and passes the raw return value through
 * `to_count`, so a count below the requested size is a normal outcome that callers must handle.
 * The cursor forms also advance the cursor by the bytes received. The remaining methods change
 * descriptor flags, duplicate the descriptor, read to the end through the generic reader, or
 * format it for debugging.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <orva/sys/fd/unix.hpp>

#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::sys::fd::unix {

using pal::unix::cvt;

namespace {
// A longer request is shortened, not refused: the caller sees a partial transfer and can continue
// from there.
usize clamp_len(usize n) { return n < READ_LIMIT ? n : READ_LIMIT; }
// The kernel rejects a vector count above its limit with EINVAL, so surplus buffers are left for a
// later call. Clamping first also keeps the narrowing to int in range.
int clamp_iov(usize n) { return static_cast<int>(n < MAX_IOV ? n : MAX_IOV); }
// The error check comes before the cast; otherwise a return of -1 would turn into a huge unsigned
// count.
orva::io::Result<usize> to_count(ssize_t r) {
  auto c = cvt(r);
  if (c.is_err()) return Err{c.take_error()};
  return static_cast<usize>(c.value());
}
const struct iovec* iov(const orva::io::IoSlice* p) {
  return reinterpret_cast<const struct iovec*>(p);
}
const struct iovec* iov(const orva::io::IoSliceMut* p) {
  return reinterpret_cast<const struct iovec*>(p);
}
}  // namespace

// The casts in `iov` reinterpret whole arrays of slices, so element size must match. Offset 8 for
// the length also ties this code to targets with 8-byte pointers.
static_assert(sizeof(orva::io::IoSlice) == sizeof(struct iovec) &&
              offsetof(struct iovec, iov_len) == 8);

orva::io::Result<usize> FileDesc::read(MutBytes buf) const {
  return to_count(::read(as_raw_fd(), buf.ptr, clamp_len(buf.len)));
}

orva::io::Result<void> FileDesc::read_buf(orva::io::BorrowedCursor cursor) const {
  auto r = to_count(::read(as_raw_fd(), cursor.as_mut_ptr(), clamp_len(cursor.capacity())));
  if (r.is_err()) return Err{r.take_error()};
  // Advance only after success, and only by the count the kernel reported, since just those bytes
  // were filled.
  cursor.advance(r.value());
  return {};
}

orva::io::Result<usize> FileDesc::read_vectored(Slice<orva::io::IoSliceMut> bufs) const {
  return to_count(::readv(as_raw_fd(), iov(bufs.ptr), clamp_iov(bufs.len)));
}

// Leaves the descriptor's own file position untouched. An offset above the signed 64-bit maximum
// turns negative in the cast, and the kernel refuses it.
orva::io::Result<usize> FileDesc::read_at(MutBytes buf, u64 offset) const {
  return to_count(
      ::pread64(as_raw_fd(), buf.ptr, clamp_len(buf.len), static_cast<off64_t>(offset)));
}

orva::io::Result<void> FileDesc::read_buf_at(orva::io::BorrowedCursor cursor, u64 offset) const {
  auto r = to_count(::pread64(as_raw_fd(), cursor.as_mut_ptr(), clamp_len(cursor.capacity()),
                              static_cast<off64_t>(offset)));
  if (r.is_err()) return Err{r.take_error()};
  cursor.advance(r.value());
  return {};
}

orva::io::Result<usize> FileDesc::read_vectored_at(Slice<orva::io::IoSliceMut> bufs,
                                                   u64 offset) const {
  return to_count(
      ::preadv(as_raw_fd(), iov(bufs.ptr), clamp_iov(bufs.len), static_cast<off_t>(offset)));
}

orva::io::Result<usize> FileDesc::write(Bytes buf) const {
  return to_count(::write(as_raw_fd(), buf.ptr, clamp_len(buf.len)));
}

orva::io::Result<usize> FileDesc::write_vectored(Slice<const orva::io::IoSlice> bufs) const {
  return to_count(::writev(as_raw_fd(), iov(bufs.ptr), clamp_iov(bufs.len)));
}

orva::io::Result<usize> FileDesc::write_at(Bytes buf, u64 offset) const {
  return to_count(
      ::pwrite64(as_raw_fd(), buf.ptr, clamp_len(buf.len), static_cast<off64_t>(offset)));
}

orva::io::Result<usize> FileDesc::write_vectored_at(Slice<const orva::io::IoSlice> bufs,
                                                    u64 offset) const {
  return to_count(
      ::pwritev(as_raw_fd(), iov(bufs.ptr), clamp_iov(bufs.len), static_cast<off_t>(offset)));
}

orva::io::Result<void> FileDesc::set_cloexec() const {
  auto prev = cvt(::fcntl(as_raw_fd(), F_GETFD));
  if (prev.is_err()) return Err{prev.take_error()};
  // Already set, so the second system call is saved.
  if ((prev.value() & FD_CLOEXEC) != 0) return {};
  // F_SETFD replaces the whole flag set, hence the previous value is merged in.
  auto r = cvt(::fcntl(as_raw_fd(), F_SETFD, prev.value() | FD_CLOEXEC));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

orva::io::Result<void> FileDesc::set_nonblocking(bool on) const {
  int v = on ? 1 : 0;
  // FIONBIO sets or clears the mode in one call, with no need to fetch the status flags first.
  auto r = cvt(::ioctl(as_raw_fd(), FIONBIO, &v));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

orva::io::Result<FileDesc> FileDesc::try_clone() const {
  auto r = fd_.try_clone();
  if (r.is_err()) return Err{r.take_error()};
  return FileDesc(r.take_value());
}

}  // namespace orva::sys::fd::unix

#include <orva/io/read.hpp>

namespace orva::sys::fd::unix {

orva::io::Result<usize> FileDesc::read_to_end(vec::Vec<u8>& buf) const {
  // The generic reader takes a mutable object, although `read` itself is const.
  auto& self = const_cast<FileDesc&>(*this);
  return orva::io::default_read_to_end(orva::io::as_dyn_read(self), buf, None);
}

}  // namespace orva::sys::fd::unix

#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>

namespace orva::fmt {

Result Debug<sys::fd::unix::FileDesc>::fmt(const sys::fd::unix::FileDesc& v, Formatter& f) {
  i32 fd = v.as_raw_fd();
  return f.debug_tuple("FileDesc").field(DynDebug::of(fd)).finish();
}

}  // namespace orva::fmt

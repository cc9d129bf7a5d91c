#include <fcntl.h>
#include <unistd.h>

#include <orva/os/fd/owned.hpp>

#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::os::fd::owned::detail {

// A failed close has still released the number on Linux; retrying after
// EINTR could close a descriptor another thread has just been given.
void close_fd(RawFd fd) { (void)::close(fd); }

// The duplicate is close-on-exec from the start, so a concurrent spawn on
// another thread cannot leak it, and never lands on 0, 1 or 2.
io::Result<RawFd> duplicate(RawFd fd) {
  return sys::pal::unix::cvt(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
}

}  // namespace orva::os::fd::owned::detail

#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>

namespace orva::fmt {

Result Debug<os::fd::owned::OwnedFd>::fmt(const os::fd::owned::OwnedFd& v, Formatter& f) {
  i32 fd = v.as_raw_fd();
  return f.debug_struct("OwnedFd").field("fd", DynDebug::of(fd)).finish();
}

Result Debug<os::fd::owned::BorrowedFd>::fmt(const os::fd::owned::BorrowedFd& v, Formatter& f) {
  i32 fd = v.as_raw_fd();
  return f.debug_struct("BorrowedFd").field("fd", DynDebug::of(fd)).finish();
}

}  // namespace orva::fmt

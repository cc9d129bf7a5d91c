#include <fcntl.h>
#include <unistd.h>

#include <orva/fmt/builders.hpp>
#include <orva/io/pipe.hpp>
#include <orva/sys/pipe/unix.hpp>

#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::sys::pipe::unix {

orva::io::Result<std::pair<AnonPipe, AnonPipe>> pipe() {
  int fds[2];
  auto r = pal::unix::cvt(::pipe2(fds, O_CLOEXEC));
  if (r.is_err()) return Err{r.take_error()};
  // The read end is adopted first: if adopting the write end panics, the
  // read end's owner closes it while the panic unwinds.
  AnonPipe read = AnonPipe::from_raw_fd(fds[0]);
  AnonPipe write = AnonPipe::from_raw_fd(fds[1]);
  return std::pair<AnonPipe, AnonPipe>(std::move(read), std::move(write));
}

}  // namespace orva::sys::pipe::unix

namespace orva::fmt {

Result Debug<sys::pipe::unix::AnonPipe>::fmt(const sys::pipe::unix::AnonPipe& p, Formatter& f) {
  return f.debug_tuple("AnonPipe").field(DynDebug::of(p.as_inner())).finish();
}
Result Debug<io::PipeReader>::fmt(const io::PipeReader& p, Formatter& f) {
  return f.debug_tuple("PipeReader").field(DynDebug::of(p.as_inner())).finish();
}
Result Debug<io::PipeWriter>::fmt(const io::PipeWriter& p, Formatter& f) {
  return f.debug_tuple("PipeWriter").field(DynDebug::of(p.as_inner())).finish();
}

}  // namespace orva::fmt

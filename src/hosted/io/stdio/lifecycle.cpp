// The shutdown step, handing a standard descriptor over, and the handles'
// debug forms.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <orva/io/stdio.hpp>

#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::io::stdio {

namespace detail {
StdoutInner* stdout_if_created();
StdoutInner& stdout_with_capacity(usize capacity);
void hand_over_stdout_gathered();
}  // namespace detail

void cleanup() {
  StdoutInner* out = detail::stdout_if_created();
  if (out == nullptr) {
    // Never used: create it unbuffered, there is nothing to flush.
    (void)detail::stdout_with_capacity(0);
    return;
  }
  // Never block here: a guard leaked on another thread must not hang exit.
  auto guard = out->try_lock();
  if (guard.is_none()) return;
  // Exit requested from inside a print on this thread: what it has written
  // so far goes into the old writer first.
  detail::hand_over_stdout_gathered();
  auto& cell = const_cast<cell::RefCell<LineWriter<StdoutRaw>>&>(**guard);
  auto writer = cell.try_borrow_mut();
  if (writer.is_none()) return;
  // The old writer's destruction flushes it (unless its inner writer
  // panicked); from now on every write goes straight to descriptor 1.
  **writer = LineWriter<StdoutRaw>(0, StdoutRaw{});
}

namespace {

using sys::pal::unix::cvt;

void close_fd(int fd) { (void)::close(fd); }

// Steps shared by every stream: /dev/null opened, the stream's descriptor
// duplicated (close-on-exec, 3 or above), `before_swap` run (standard output
// flushes there), then /dev/null put in the stream's place.
template <typename F>
Result<os::fd::OwnedFd> take_stream_fd(int stream, F&& before_swap) {
  auto null = cvt(::open("/dev/null", O_RDWR | O_CLOEXEC, 0666));
  if (null.is_err()) return Err{null.take_error()};
  int devnull = null.value();
  auto dup = cvt(::fcntl(stream, F_DUPFD_CLOEXEC, 3));
  if (dup.is_err()) {
    close_fd(devnull);
    return Err{dup.take_error()};
  }
  Result<void> r = before_swap();
  if (r.is_err()) {
    close_fd(devnull);
    close_fd(dup.value());
    return Err{r.take_error()};
  }
  if (::dup2(devnull, stream) == -1) {
    Error e = Error::last_os_error();
    close_fd(devnull);
    close_fd(dup.value());
    return Err{std::move(e)};
  }
  close_fd(devnull);
  return os::fd::OwnedFd::from_raw_fd(dup.value());
}

}  // namespace

Result<os::fd::OwnedFd> StdinLock::take_fd() {
  return take_stream_fd(0, [] { return Result<void>(); });
}
Result<os::fd::OwnedFd> Stdin::take_fd() const { return lock().take_fd(); }

Result<os::fd::OwnedFd> StdoutLock::take_fd() {
  detail::hand_over_stdout_gathered();
  auto writer = cell().borrow_mut();
  return take_stream_fd(1, [&] { return writer->buf_writer().flush_buf(); });
}
Result<os::fd::OwnedFd> Stdout::take_fd() const { return lock().take_fd(); }

Result<os::fd::OwnedFd> StderrLock::take_fd() {
  auto raw = cell().borrow_mut();
  return take_stream_fd(2, [] { return Result<void>(); });
}
Result<os::fd::OwnedFd> Stderr::take_fd() const { return lock().take_fd(); }

}  // namespace orva::io::stdio

namespace orva::os::unix::io {

::orva::io::Result<void> replace_stdio_fd(int stream, os::fd::OwnedFd fd) {
  int raw = std::move(fd).into_raw_fd();
  if (::dup2(raw, stream) == -1) {
    ::orva::io::Error e = ::orva::io::Error::last_os_error();
    (void)::close(raw);
    return Err{std::move(e)};
  }
  (void)::close(raw);
  return {};
}

}  // namespace orva::os::unix::io

namespace orva::fmt {

#define ORVA_STDIO_DEBUG(T, text) \
  Result Debug<io::stdio::T>::fmt(const io::stdio::T&, Formatter& f) { return f.write_str(text); }
ORVA_STDIO_DEBUG(Stdin, "Stdin { .. }")
ORVA_STDIO_DEBUG(StdinLock, "StdinLock { .. }")
ORVA_STDIO_DEBUG(Stdout, "Stdout { .. }")
ORVA_STDIO_DEBUG(StdoutLock, "StdoutLock { .. }")
ORVA_STDIO_DEBUG(Stderr, "Stderr { .. }")
ORVA_STDIO_DEBUG(StderrLock, "StderrLock { .. }")
#undef ORVA_STDIO_DEBUG

}  // namespace orva::fmt

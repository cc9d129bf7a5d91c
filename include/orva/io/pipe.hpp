// Anonymous pipes: `io::pipe()` hands back the two ends of a new pipe, both
// close-on-exec. Bytes written to the writer come out of the reader in
// order; the reader sees end of input once every copy of the writer is
// closed, and a write fails with BrokenPipe (or raises SIGPIPE, by the
// process's disposition) once every reader is gone.
//
//   auto p = io::pipe();
//   auto& [reader, writer] = p.value();
//   writer.write(...); reader.read(...);
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/sys/pipe/unix.hpp>

namespace orva::io {

namespace detail {
// The parts both ends share: ownership, conversions and duplication.
template <typename Self>
class PipeEnd {
 public:
  explicit PipeEnd(sys::pipe::unix::AnonPipe p)
      : inner_(static_cast<sys::pipe::unix::AnonPipe&&>(p)) {}
  // Adopting -1 panics with "fd != -1".
  static Self from_raw_fd(os::fd::RawFd fd) {
    return Self(sys::pipe::unix::AnonPipe::from_raw_fd(fd));
  }
  static Self from_owned_fd(os::fd::OwnedFd fd) {
    return Self(
        sys::pipe::unix::AnonPipe(sys::fd::unix::FileDesc(static_cast<os::fd::OwnedFd&&>(fd))));
  }

  os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return inner_.as_fd(); }
  os::fd::RawFd into_raw_fd() && {
    return static_cast<sys::pipe::unix::AnonPipe&&>(inner_).into_raw_fd();
  }
  os::fd::OwnedFd into_owned_fd() && {
    return static_cast<sys::pipe::unix::AnonPipe&&>(inner_).into_inner().into_inner();
  }
  const sys::pipe::unix::AnonPipe& as_inner() const { return inner_; }
  sys::pipe::unix::AnonPipe into_inner() && {
    return static_cast<sys::pipe::unix::AnonPipe&&>(inner_);
  }

  // A second handle on the same end: fcntl(F_DUPFD_CLOEXEC, 3).
  Result<Self> try_clone() const {
    auto r = inner_.try_clone();
    if (r.is_err()) return Err{r.take_error()};
    return Self(r.take_value());
  }

 protected:
  sys::pipe::unix::AnonPipe inner_;
};
}  // namespace detail

class PipeReader : public detail::PipeEnd<PipeReader> {
 public:
  using PipeEnd::PipeEnd;
  Result<usize> read(MutBytes buf) const { return inner_.read(buf); }
  Result<void> read_buf(BorrowedCursor c) const { return inner_.read_buf(c); }
  Result<usize> read_vectored(Slice<IoSliceMut> bufs) const { return inner_.read_vectored(bufs); }
  bool is_read_vectored() const { return true; }
  Result<usize> read_to_end(vec::Vec<u8>& buf) const { return inner_.read_to_end(buf); }
};
static_assert(sizeof(PipeReader) == 4);

class PipeWriter : public detail::PipeEnd<PipeWriter> {
 public:
  using PipeEnd::PipeEnd;
  Result<usize> write(Bytes buf) const { return inner_.write(buf); }
  Result<usize> write_vectored(Slice<const IoSlice> bufs) const {
    return inner_.write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  Result<void> flush() const { return {}; }
};
static_assert(sizeof(PipeWriter) == 4);

// pipe2 with O_CLOEXEC; the OS error on failure.
inline Result<std::pair<PipeReader, PipeWriter>> pipe() {
  auto r = sys::pipe::unix::pipe();
  if (r.is_err()) return Err{r.take_error()};
  auto& ends = r.value();
  return std::pair<PipeReader, PipeWriter>(PipeReader(std::move(ends.first)),
                                           PipeWriter(std::move(ends.second)));
}

}  // namespace orva::io

namespace orva::fmt {
// `PipeReader(AnonPipe(FileDesc(N)))`, and the same for the writer.
template <>
struct Debug<io::PipeReader> {
  ORVA_EXPORT static Result fmt(const io::PipeReader& p, Formatter& f);
};
template <>
struct Debug<io::PipeWriter> {
  ORVA_EXPORT static Result fmt(const io::PipeWriter& p, Formatter& f);
};
}  // namespace orva::fmt

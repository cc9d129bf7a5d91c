#include <new>

#include <orva/io/stdio.hpp>
#include <orva/sys/fd/unix.hpp>

namespace orva::sys::stdio::unix {

namespace {

// A descriptor object over a standard stream that is never closed: the
// union keeps FileDesc's destructor from running, even while unwinding.
struct StdFd {
  union {
    fd::unix::FileDesc fd;
  };
  explicit StdFd(int n) : fd(fd::unix::FileDesc::from_raw_fd(n)) {}
  ~StdFd() {}
  const fd::unix::FileDesc* operator->() const { return &fd; }
};

}  // namespace

::orva::io::Result<usize> Stdin::read(MutBytes buf) { return StdFd(0)->read(buf); }
::orva::io::Result<void> Stdin::read_buf(::orva::io::BorrowedCursor cursor) {
  return StdFd(0)->read_buf(cursor);
}
::orva::io::Result<usize> Stdin::read_vectored(Slice<::orva::io::IoSliceMut> bufs) {
  return StdFd(0)->read_vectored(bufs);
}

::orva::io::Result<usize> Stdout::write(Bytes buf) { return StdFd(1)->write(buf); }
::orva::io::Result<usize> Stdout::write_vectored(Slice<const ::orva::io::IoSlice> bufs) {
  return StdFd(1)->write_vectored(bufs);
}

::orva::io::Result<usize> Stderr::write(Bytes buf) { return StdFd(2)->write(buf); }
::orva::io::Result<usize> Stderr::write_vectored(Slice<const ::orva::io::IoSlice> bufs) {
  return StdFd(2)->write_vectored(bufs);
}

}  // namespace orva::sys::stdio::unix

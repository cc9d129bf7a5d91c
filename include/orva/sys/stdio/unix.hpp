// The raw standard streams of the Linux layer.
#pragma once

#include <orva/config.hpp>
#include <orva/io/borrowed_buf.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>

namespace orva::sys::stdio::unix {

// The raw streams: one system call per operation on a fixed descriptor.
struct Stdin {
  ORVA_EXPORT ::orva::io::Result<usize> read(MutBytes buf);
  ORVA_EXPORT ::orva::io::Result<void> read_buf(::orva::io::BorrowedCursor cursor);
  ORVA_EXPORT ::orva::io::Result<usize> read_vectored(Slice<::orva::io::IoSliceMut> bufs);
  bool is_read_vectored() const { return true; }
};
struct Stdout {
  ORVA_EXPORT ::orva::io::Result<usize> write(Bytes buf);
  ORVA_EXPORT ::orva::io::Result<usize> write_vectored(Slice<const ::orva::io::IoSlice> bufs);
  bool is_write_vectored() const { return true; }
  ::orva::io::Result<void> flush() { return {}; }
};
struct Stderr {
  ORVA_EXPORT ::orva::io::Result<usize> write(Bytes buf);
  ORVA_EXPORT ::orva::io::Result<usize> write_vectored(Slice<const ::orva::io::IoSlice> bufs);
  bool is_write_vectored() const { return true; }
  ::orva::io::Result<void> flush() { return {}; }
};

}  // namespace orva::sys::stdio::unix

// Copies between two descriptors inside the kernel: copy_file_range between
// regular files, sendfile from a file with content, splice when an end is a
// pipe, each only when the ends' types make it plausible. Whether each call
// exists is learned at run time and kept process-wide, so a sandbox that
// forbids one costs at most one failed call.
//
// Readers and writers take part through two traits, specialised per type:
//
//   template <> struct CopyRead<T> {
//     static constexpr bool ENABLED = true;
//     static CopyParams properties(const T&);        // descriptor + description
//     static io::Result<u64> drain_to(T&, io::DynWrite, u64 limit);  // buffered bytes out
//     static void taken(T&, u64 bytes);               // the kernel moved this many
//     static u64 min_limit(const T&);                 // bytes it may still yield
//   };
//   template <> struct CopyWrite<T> {
//     static constexpr bool ENABLED = true;
//     static CopyParams properties(const T&);
//   };
//
// io::copy (<orva/io/copy.hpp>) uses them; types of other modules (sockets,
// child pipes) add their own specialisations next to their definitions.
#pragma once

#include <atomic>

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/io/read.hpp>
#include <orva/io/write.hpp>
#include <orva/os/fd/owned.hpp>
#include <orva/support/option.hpp>
#include <orva/sys/fs/unix.hpp>

namespace orva::sys::kernel_copy {

using fs::unix::FileAttr;
using os::fd::RawFd;

// The largest copy_file_range request: a source read from a non-zero offset
// would hit EOVERFLOW if the request reached past the largest file offset.
inline constexpr usize COPY_FILE_RANGE_CHUNK = 0x4000'0000;
// The most sendfile (and splice) moves in one call.
inline constexpr usize SENDFILE_CHUNK = 0x7FFF'F000;
// The buffer of the read/write loop that takes over when no kernel copy fits.
inline constexpr usize GENERIC_COPY_BUF = 8192;

// What is known about one end of a copy.
class FdMeta {
 public:
  enum class Kind : u8 { Metadata = 0, NoneObtained = 1, Pipe = 2, Socket = 3 };

  static FdMeta metadata(const FileAttr& a) { return FdMeta(Kind::Metadata, a); }
  static FdMeta none_obtained() { return FdMeta(Kind::NoneObtained, FileAttr{}); }
  static FdMeta pipe() { return FdMeta(Kind::Pipe, FileAttr{}); }
  static FdMeta socket() { return FdMeta(Kind::Socket, FileAttr{}); }
  // statx (or fstat64) of the descriptor; none obtained when that fails.
  ORVA_EXPORT static FdMeta of_fd(RawFd fd);

  Kind kind() const { return kind_; }
  // Only for Kind::Metadata.
  const FileAttr& attr() const { return attr_; }

  bool is_regular() const { return kind_ == Kind::Metadata && attr_.file_type().is_file(); }
  // A regular file with a size above 0: what copy_file_range and sendfile
  // read from. Pseudo-files that report 0 are left to the read loop.
  bool has_content() const { return is_regular() && attr_.size() > 0; }
  // A pipe, a FIFO, or an end nothing is known about.
  bool maybe_fifo() const {
    switch (kind_) {
      case Kind::Metadata:
        return attr_.file_type().is_fifo();
      case Kind::NoneObtained:
      case Kind::Pipe:
        return true;
      case Kind::Socket:
        return false;
    }
    return true;
  }
  // Known to be neither a FIFO nor a socket (an unknown end may be either).
  bool known_not_fifo_or_socket() const {
    return kind_ == Kind::Metadata && !attr_.file_type().is_fifo() &&
           !attr_.file_type().is_socket();
  }
  // Known to be a pipe, FIFO or socket.
  bool is_stream() const {
    return kind_ == Kind::Pipe || kind_ == Kind::Socket ||
           (kind_ == Kind::Metadata &&
            (attr_.file_type().is_fifo() || attr_.file_type().is_socket()));
  }

 private:
  FdMeta(Kind k, const FileAttr& a) : kind_(k), attr_(a) {}
  Kind kind_;
  FileAttr attr_;
};

// One end of a copy: its description, and its descriptor if it has one
// (ends without one only ever use the read/write loop).
struct CopyParams {
  FdMeta meta;
  Option<RawFd> fd;
};

// The outcome of a kernel copy routine.
class CopyResult {
 public:
  enum class Kind : u8 {
    Ended = 0,     // source exhausted or limit reached
    Error = 1,     // a real I/O error, after `written` bytes
    Fallback = 2,  // this method cannot go on; continue with another
  };
  static CopyResult ended(u64 n) { return CopyResult(Kind::Ended, n, 0); }
  static CopyResult fallback(u64 n) { return CopyResult(Kind::Fallback, n, 0); }
  static CopyResult error(orva::io::Error e, u64 n) {
    CopyResult r(Kind::Error, n, 0);
    r.error_ = static_cast<orva::io::Error&&>(e);
    return r;
  }
  Kind kind() const { return kind_; }
  u64 written() const { return written_; }
  // Only for Kind::Error.
  orva::io::Error take_error() { return static_cast<orva::io::Error&&>(error_); }
  const orva::io::Error& error() const { return error_; }

 private:
  CopyResult(Kind k, u64 n, u64) : kind_(k), written_(n), error_(orva::io::Error::from_word(0)) {}
  Kind kind_;
  u64 written_;
  orva::io::Error error_;
};

enum class SpliceMode : u8 { Sendfile = 0, Splice = 1 };

// copy_file_range in 1 GiB requests until the limit or end of input,
// advancing both file positions.
ORVA_EXPORT CopyResult copy_regular_files(RawFd reader, RawFd writer, u64 limit);
// sendfile64 or splice in requests of at most SENDFILE_CHUNK bytes.
ORVA_EXPORT CopyResult sendfile_splice(SpliceMode mode, RawFd reader, RawFd writer, u64 limit);
// Tries the kernel routines that fit the two ends, in order; ended, error,
// or fall back with what was moved so far (continue with the read loop).
// Both ends must have descriptors.
ORVA_EXPORT CopyResult copy_fds(const CopyParams& reader, const CopyParams& writer, u64 limit);

// The read/write loop: reads into an 8192-byte buffer, writes all of it,
// retries EINTR on both sides; a write of 0 is "failed to write whole
// buffer".
ORVA_EXPORT orva::io::Result<u64> generic_copy(orva::io::DynRead reader, orva::io::DynWrite writer);

// The traits; the default is "not a descriptor-backed end".
template <typename T>
struct CopyRead {
  static constexpr bool ENABLED = false;
};
template <typename T>
struct CopyWrite {
  static constexpr bool ENABLED = false;
};

// Plain descriptor ends share these definitions.
struct FdCopyRead {
  static constexpr bool ENABLED = true;
  template <typename T>
  static orva::io::Result<u64> drain_to(T&, orva::io::DynWrite, u64) {
    return u64{0};
  }
  template <typename T>
  static void taken(T&, u64) {}
  template <typename T>
  static u64 min_limit(const T&) {
    return ~u64{0};
  }
};

// A file with attributes already read, so a copy does not ask again.
struct CachedFileMetadata {
  fs::unix::File file;
  FileAttr meta;

  orva::io::Result<usize> read(MutBytes buf) const { return file.read(buf); }
  orva::io::Result<void> read_buf(orva::io::BorrowedCursor c) const { return file.read_buf(c); }
  orva::io::Result<usize> read_vectored(Slice<orva::io::IoSliceMut> bufs) const {
    return file.read_vectored(bufs);
  }
  bool is_read_vectored() const { return true; }
  orva::io::Result<usize> write(Bytes buf) const { return file.write(buf); }
  orva::io::Result<usize> write_vectored(Slice<const orva::io::IoSlice> bufs) const {
    return file.write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  orva::io::Result<void> flush() const { return {}; }
};
template <>
struct CopyRead<CachedFileMetadata> : FdCopyRead {
  static CopyParams properties(const CachedFileMetadata& f) {
    return CopyParams{FdMeta::metadata(f.meta), f.file.as_raw_fd()};
  }
};
template <>
struct CopyWrite<CachedFileMetadata> {
  static constexpr bool ENABLED = true;
  static CopyParams properties(const CachedFileMetadata& f) {
    return CopyParams{FdMeta::metadata(f.meta), f.file.as_raw_fd()};
  }
};

// Copies from `reader` to `writer` until end of input: the kernel routines
// when both are descriptor-backed ends, then (or else) the read/write loop.
template <typename R, typename W>
orva::io::Result<u64> copy(R& reader, W& writer) {
  using RT = CopyRead<std::remove_cv_t<R>>;
  using WT = CopyWrite<std::remove_cv_t<W>>;
  if constexpr (RT::ENABLED && WT::ENABLED) {
    u64 limit = RT::min_limit(reader);
    CopyParams rp = RT::properties(reader);
    CopyParams wp = WT::properties(writer);
    u64 written = 0;
    if (rp.fd.is_some() && wp.fd.is_some()) {
      auto drained = RT::drain_to(reader, orva::io::as_dyn_write(writer), limit);
      if (drained.is_err()) return Err{drained.take_error()};
      written += drained.value();
      limit -= drained.value();
      auto flushed = orva::io::as_dyn_write(writer).flush();
      if (flushed.is_err()) return Err{flushed.take_error()};
      CopyResult r = copy_fds(rp, wp, limit);
      RT::taken(reader, r.written());
      written += r.written();
      if (r.kind() == CopyResult::Kind::Ended) return written;
      if (r.kind() == CopyResult::Kind::Error) return Err{r.take_error()};
    }
    auto rest = generic_copy(orva::io::as_dyn_read(reader), orva::io::as_dyn_write(writer));
    if (rest.is_err()) return Err{rest.take_error()};
    return written + rest.value();
  } else {
    return generic_copy(orva::io::as_dyn_read(reader), orva::io::as_dyn_write(writer));
  }
}

}  // namespace orva::sys::kernel_copy

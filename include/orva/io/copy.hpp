// io::copy: everything a reader yields, written to a writer. When both ends
// are descriptor-backed (files, pipes, the locked standard streams, and
// buffered or length-limited wrappers around them), the bytes move inside
// the kernel (copy_file_range, sendfile, splice) after any bytes buffered in
// user space have been written out and the writer flushed; otherwise, and
// for whatever the kernel routines leave, an 8192-byte read/write loop.
//
//   auto n = io::copy(source_file, stdout_lock);
#pragma once

#include <type_traits>

#include <orva/config.hpp>
#include <orva/fs.hpp>
#include <orva/io/buffered.hpp>
#include <orva/io/error.hpp>
#include <orva/io/pipe.hpp>
#include <orva/io/stdio.hpp>
#include <orva/io/take.hpp>
#include <orva/sys/kernel_copy.hpp>

namespace orva::sys::kernel_copy {

template <>
struct CopyRead<orva::fs::File> : FdCopyRead {
  static CopyParams properties(const orva::fs::File& f) {
    return CopyParams{FdMeta::of_fd(f.as_raw_fd()), f.as_raw_fd()};
  }
};
template <>
struct CopyWrite<orva::fs::File> {
  static constexpr bool ENABLED = true;
  static CopyParams properties(const orva::fs::File& f) {
    return CopyParams{FdMeta::of_fd(f.as_raw_fd()), f.as_raw_fd()};
  }
};

// Pipe ends are known to be pipes without asking the kernel.
template <>
struct CopyRead<orva::io::PipeReader> : FdCopyRead {
  static CopyParams properties(const orva::io::PipeReader& p) {
    return CopyParams{FdMeta::pipe(), p.as_raw_fd()};
  }
};
template <>
struct CopyWrite<orva::io::PipeWriter> {
  static constexpr bool ENABLED = true;
  static CopyParams properties(const orva::io::PipeWriter& p) {
    return CopyParams{FdMeta::pipe(), p.as_raw_fd()};
  }
};

namespace detail {
// Writes out up to `limit` bytes a buffered reader holds and consumes them.
inline orva::io::Result<u64> drain_buffer(orva::io::bufreader::buffer::Buffer& b,
                                          orva::io::DynWrite w, u64 limit) {
  Bytes held = b.buffer();
  usize n = held.len < limit ? held.len : static_cast<usize>(limit);
  if (n == 0) return u64{0};
  auto r = w.write_all(Bytes(held.ptr, n));
  if (r.is_err()) return Err{r.take_error()};
  b.consume(n);
  return u64{n};
}
}  // namespace detail

// The locked standard streams are descriptors 0, 1 and 2; the input's
// buffer is drained first, the outputs are flushed by io::copy.
template <>
struct CopyRead<orva::io::stdio::StdinLock> : FdCopyRead {
  static CopyParams properties(const orva::io::stdio::StdinLock&) {
    return CopyParams{FdMeta::of_fd(0), RawFd{0}};
  }
  static orva::io::Result<u64> drain_to(orva::io::stdio::StdinLock& l, orva::io::DynWrite w,
                                        u64 limit) {
    return detail::drain_buffer(l.reader().raw_buffer(), w, limit);
  }
};
template <>
struct CopyWrite<orva::io::stdio::StdoutLock> {
  static constexpr bool ENABLED = true;
  static CopyParams properties(const orva::io::stdio::StdoutLock&) {
    return CopyParams{FdMeta::of_fd(1), RawFd{1}};
  }
};
template <>
struct CopyWrite<orva::io::stdio::StderrLock> {
  static constexpr bool ENABLED = true;
  static CopyParams properties(const orva::io::stdio::StderrLock&) {
    return CopyParams{FdMeta::of_fd(2), RawFd{2}};
  }
};

template <typename R>
requires CopyRead<R>::ENABLED struct CopyRead<orva::io::BufReader<R>> {
  static constexpr bool ENABLED = true;
  static CopyParams properties(const orva::io::BufReader<R>& b) {
    return CopyRead<R>::properties(b.get_ref());
  }
  static orva::io::Result<u64> drain_to(orva::io::BufReader<R>& b, orva::io::DynWrite w,
                                        u64 limit) {
    auto own = detail::drain_buffer(b.raw_buffer(), w, limit);
    if (own.is_err()) return own;
    auto inner = CopyRead<R>::drain_to(b.get_mut(), w, limit - own.value());
    if (inner.is_err()) return inner;
    return own.value() + inner.value();
  }
  static void taken(orva::io::BufReader<R>& b, u64 n) { CopyRead<R>::taken(b.get_mut(), n); }
  // The bytes already buffered come on top of what the inner reader may
  // still yield: a limit the inner reader counts down was charged for them
  // when they were read into the buffer.
  static u64 min_limit(const orva::io::BufReader<R>& b) {
    u64 inner = CopyRead<R>::min_limit(b.get_ref());
    u64 held = b.buffer().len;
    return inner > ~u64{0} - held ? ~u64{0} : inner + held;
  }
};

template <typename R>
requires CopyRead<std::remove_cvref_t<R>>::ENABLED struct CopyRead<orva::io::Take<R>> {
  using Inner = CopyRead<std::remove_cvref_t<R>>;
  static constexpr bool ENABLED = true;
  static CopyParams properties(const orva::io::Take<R>& t) {
    return Inner::properties(t.get_ref());
  }
  static orva::io::Result<u64> drain_to(orva::io::Take<R>& t, orva::io::DynWrite w, u64 limit) {
    u64 mine = t.limit() < limit ? t.limit() : limit;
    auto r = Inner::drain_to(t.get_mut(), w, mine);
    if (r.is_ok()) t.set_limit(t.limit() - r.value());
    return r;
  }
  static void taken(orva::io::Take<R>& t, u64 n) {
    t.set_limit(t.limit() - n);
    Inner::taken(t.get_mut(), n);
  }
  static u64 min_limit(const orva::io::Take<R>& t) {
    u64 inner = Inner::min_limit(t.get_ref());
    return t.limit() < inner ? t.limit() : inner;
  }
};

template <typename W>
requires CopyWrite<W>::ENABLED struct CopyWrite<orva::io::BufWriter<W>> {
  static constexpr bool ENABLED = true;
  static CopyParams properties(const orva::io::BufWriter<W>& b) {
    return CopyWrite<W>::properties(b.get_ref());
  }
};
template <typename W>
requires CopyWrite<W>::ENABLED struct CopyWrite<orva::io::LineWriter<W>> {
  static constexpr bool ENABLED = true;
  static CopyParams properties(const orva::io::LineWriter<W>& b) {
    return CopyWrite<W>::properties(b.get_ref());
  }
};

}  // namespace orva::sys::kernel_copy

namespace orva::io {

template <typename R, typename W>
Result<u64> copy(R& reader, W& writer) {
  return sys::kernel_copy::copy(reader, writer);
}

}  // namespace orva::io

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panicking.hpp>
#include <orva/sys/thread_local/native/eager.hpp>

#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::io::stdio {

namespace {

using sys::pal::unix::cvt;

bool is_ebadf(const Error& e) {
  Option<i32> code = e.raw_os_error();
  return code.is_some() && *code == EBADF;
}

// The bad-descriptor rule: a final EBADF becomes `replacement`.
template <typename T>
Result<T> handle_ebadf(Result<T> r, T replacement) {
  if (r.is_err() && is_ebadf(r.error())) return replacement;
  return r;
}
Result<void> handle_ebadf(Result<void> r) {
  if (r.is_err() && is_ebadf(r.error())) return {};
  return r;
}

usize total_len(Slice<const IoSlice> bufs) {
  usize n = 0;
  for (usize i = 0; i < bufs.len; ++i) n += bufs[i].len;
  return n;
}

// Never destroyed: the streams live until the process ends, and a static
// destructor at exit would flush or close behind the runtime's back.
template <typename T>
struct Forever {
  union {
    T value;
  };
  constexpr Forever() : value() {}
  ~Forever() {}
};

Forever<sync::OnceLock<StdinInner>> STDIN;
Forever<sync::OnceLock<StdoutInner>> STDOUT;

StdoutInner& stdout_instance(usize capacity) {
  return STDOUT.value.get_or_init(
      [capacity] { return StdoutInner(std::in_place, std::in_place, capacity, StdoutRaw{}); });
}

}  // namespace

namespace detail {
StdoutInner* stdout_if_created() { return STDOUT.value.get(); }
StdoutInner& stdout_with_capacity(usize capacity) { return stdout_instance(capacity); }
}  // namespace detail

// --- raw streams with the bad-descriptor rule ------------------------------

Result<usize> StdinRaw::read(MutBytes buf) {
  return handle_ebadf(sys::stdio::unix::Stdin{}.read(buf), usize{0});
}
Result<void> StdinRaw::read_buf(BorrowedCursor cursor) {
  return handle_ebadf(sys::stdio::unix::Stdin{}.read_buf(cursor));
}
Result<usize> StdinRaw::read_vectored(Slice<IoSliceMut> bufs) {
  return handle_ebadf(sys::stdio::unix::Stdin{}.read_vectored(bufs), usize{0});
}
Result<void> StdinRaw::read_exact(MutBytes buf) {
  sys::stdio::unix::Stdin raw;
  Result<void> r = default_read_exact(as_dyn_read(raw), buf);
  if (r.is_err() && is_ebadf(r.error()))
    return Err{Error::from_static_message(messages::FAILED_TO_FILL_WHOLE_BUFFER)};
  return r;
}
Result<void> StdinRaw::read_buf_exact(BorrowedCursor cursor) {
  sys::stdio::unix::Stdin raw;
  Result<void> r = default_read_buf_exact(as_dyn_read(raw), cursor);
  if (r.is_err() && is_ebadf(r.error()))
    return Err{Error::from_static_message(messages::FAILED_TO_FILL_WHOLE_BUFFER)};
  return r;
}
Result<usize> StdinRaw::read_to_end(vec::Vec<u8>& buf) {
  sys::stdio::unix::Stdin raw;
  return handle_ebadf(default_read_to_end(as_dyn_read(raw), buf, None), usize{0});
}
Result<usize> StdinRaw::read_to_string(string::String& buf) {
  sys::stdio::unix::Stdin raw;
  return handle_ebadf(default_read_to_string(as_dyn_read(raw), buf), usize{0});
}

#define ORVA_RAW_WRITER(Raw, Sys)                                                         \
  Result<usize> Raw::write(Bytes buf) { return handle_ebadf(Sys{}.write(buf), buf.len); } \
  Result<usize> Raw::write_vectored(Slice<const IoSlice> bufs) {                          \
    return handle_ebadf(Sys{}.write_vectored(bufs), total_len(bufs));                     \
  }                                                                                       \
  Result<void> Raw::write_all(Bytes buf) {                                                \
    Sys raw;                                                                              \
    return handle_ebadf(default_write_all(as_dyn_write(raw), buf));                       \
  }                                                                                       \
  Result<void> Raw::write_all_vectored(Slice<IoSlice>& bufs) {                            \
    Sys raw;                                                                              \
    return handle_ebadf(default_write_all_vectored(as_dyn_write(raw), bufs));             \
  }                                                                                       \
  Result<void> Raw::write_fmt(fmt::Arguments args) {                                      \
    Sys raw;                                                                              \
    return handle_ebadf(default_write_fmt(as_dyn_write(raw), args));                      \
  }
ORVA_RAW_WRITER(StdoutRaw, sys::stdio::unix::Stdout)
ORVA_RAW_WRITER(StderrRaw, sys::stdio::unix::Stderr)
#undef ORVA_RAW_WRITER

// --- instances and handles ---------------------------------------------------

}  // namespace orva::io::stdio

namespace orva::io::stdio::stderr_ {
constinit StderrInner INSTANCE;
}

namespace orva::io::stdio {

Stdin stdin() {
  return Stdin(&STDIN.value.get_or_init(
      [] { return StdinInner(BufReader<StdinRaw>(STDIN_BUF_SIZE, StdinRaw{})); }));
}
Stdout stdout() { return Stdout(&stdout_instance(STDOUT_BUF_SIZE)); }
Stderr stderr() { return Stderr(&stderr_::INSTANCE); }

// A poisoned standard-input mutex is used as if it were not.
StdinLock Stdin::lock() const { return StdinLock(inner_->lock().into_inner()); }
Result<usize> Stdin::read(MutBytes buf) const { return lock().read(buf); }
Result<void> Stdin::read_buf(BorrowedCursor cursor) const { return lock().read_buf(cursor); }
Result<usize> Stdin::read_vectored(Slice<IoSliceMut> bufs) const {
  return lock().read_vectored(bufs);
}
Result<void> Stdin::read_exact(MutBytes buf) const { return lock().read_exact(buf); }
Result<void> Stdin::read_buf_exact(BorrowedCursor cursor) const {
  StdinLock l = lock();
  return default_read_buf_exact(as_dyn_read(l), cursor);
}
Result<usize> Stdin::read_to_end(vec::Vec<u8>& buf) const { return lock().read_to_end(buf); }
Result<usize> Stdin::read_to_string(string::String& buf) const {
  return lock().read_to_string(buf);
}
Result<usize> Stdin::read_line(string::String& buf) const { return lock().read_line(buf); }

StdoutLock Stdout::lock() const { return StdoutLock(inner_->lock()); }
Result<usize> Stdout::write(Bytes buf) const { return lock().write(buf); }
Result<usize> Stdout::write_vectored(Slice<const IoSlice> bufs) const {
  return lock().write_vectored(bufs);
}
Result<void> Stdout::write_all(Bytes buf) const { return lock().write_all(buf); }
Result<void> Stdout::write_all_vectored(Slice<IoSlice>& bufs) const {
  StdoutLock l = lock();
  return default_write_all_vectored(as_dyn_write(l), bufs);
}
Result<void> Stdout::flush() const { return lock().flush(); }
Result<void> Stdout::write_fmt(fmt::Arguments args) const { return lock().write_fmt(args); }

Result<usize> StdoutLock::write(Bytes buf) { return cell().borrow_mut()->write(buf); }
Result<usize> StdoutLock::write_vectored(Slice<const IoSlice> bufs) {
  return cell().borrow_mut()->write_vectored(bufs);
}
Result<void> StdoutLock::write_all(Bytes buf) { return cell().borrow_mut()->write_all(buf); }
Result<void> StdoutLock::flush() { return cell().borrow_mut()->flush(); }

StderrLock Stderr::lock() const { return StderrLock(inner_->lock()); }
Result<usize> Stderr::write(Bytes buf) const { return lock().write(buf); }
Result<usize> Stderr::write_vectored(Slice<const IoSlice> bufs) const {
  return lock().write_vectored(bufs);
}
Result<void> Stderr::write_all(Bytes buf) const { return lock().write_all(buf); }
Result<void> Stderr::write_all_vectored(Slice<IoSlice>& bufs) const {
  StderrLock l = lock();
  return default_write_all_vectored(as_dyn_write(l), bufs);
}
Result<void> Stderr::flush() const { return {}; }
Result<void> Stderr::write_fmt(fmt::Arguments args) const { return lock().write_fmt(args); }

Result<usize> StderrLock::write(Bytes buf) { return cell().borrow_mut()->write(buf); }
Result<usize> StderrLock::write_vectored(Slice<const IoSlice> bufs) {
  return cell().borrow_mut()->write_vectored(bufs);
}
Result<void> StderrLock::write_all(Bytes buf) { return cell().borrow_mut()->write_all(buf); }

}  // namespace orva::io::stdio

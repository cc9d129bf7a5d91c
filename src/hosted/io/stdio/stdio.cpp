#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panicking.hpp>
#include <orva/sys/thread_local/native/eager.hpp>

#include <orva/support/copy_short.hpp>
#include <orva/sys/fd/unix.hpp>

#include "freestanding/fmt/walk.hpp"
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

// The write-all protocol straight over write(2): the line writer hands every
// completed line here, so the loop skips the generic writer's indirect calls.
// A final EBADF is success, as for every raw-stream result.
static Result<void> raw_write_all(int fd, Bytes buf) {
  while (buf.len != 0) {
    const ssize_t n = ::write(
        fd, buf.ptr, buf.len < sys::fd::unix::READ_LIMIT ? buf.len : sys::fd::unix::READ_LIMIT);
    if (ORVA_UNLIKELY(n <= 0)) {
      if (n == 0) return Err{Error::from_static_message(messages::FAILED_TO_WRITE_WHOLE_BUFFER)};
      const int e = errno;
      if (e == EINTR) continue;
      if (e == EBADF) return {};
      return Err{Error::from_raw_os_error(e)};
    }
    const usize w = static_cast<usize>(n);
    if (ORVA_UNLIKELY(w > buf.len))
      orva::slice::index::slice_index_fail(w, buf.len, buf.len, ORVA_LOCATION());
    buf = buf.from(w);
  }
  return {};
}

#define ORVA_RAW_WRITER(Raw, Sys, FD)                                                     \
  Result<usize> Raw::write(Bytes buf) { return handle_ebadf(Sys{}.write(buf), buf.len); } \
  Result<usize> Raw::write_vectored(Slice<const IoSlice> bufs) {                          \
    return handle_ebadf(Sys{}.write_vectored(bufs), total_len(bufs));                     \
  }                                                                                       \
  Result<void> Raw::write_all(Bytes buf) { return raw_write_all(FD, buf); }               \
  Result<void> Raw::write_all_vectored(Slice<IoSlice>& bufs) {                            \
    Sys raw;                                                                              \
    return handle_ebadf(default_write_all_vectored(as_dyn_write(raw), bufs));             \
  }                                                                                       \
  Result<void> Raw::write_fmt(fmt::Arguments args) {                                      \
    Sys raw;                                                                              \
    return handle_ebadf(default_write_fmt(as_dyn_write(raw), args));                      \
  }
ORVA_RAW_WRITER(StdoutRaw, sys::stdio::unix::Stdout, 1)
ORVA_RAW_WRITER(StderrRaw, sys::stdio::unix::Stderr, 2)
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

// --- formatted output to standard output -----------------------------------
//
// A request arrives in pieces (literal text and each value's text). They are
// gathered here and handed to the line writer together at the end, as one
// write of the finished text, the way the line writer expects a line; only
// text beyond the gathering buffer is handed over earlier. A nested write to
// standard output on this thread (a formatting function printing) first takes
// what is gathered, so the output keeps its order. ACTIVE is touched only with
// the standard output lock held.

namespace detail {

struct Gatherer {
  static constexpr usize CAPACITY = 512;

  Gatherer(StdoutLock* l, Gatherer* o) : lock(l), outer(o) {}

  StdoutLock* lock;
  Gatherer* outer;
  bool handing = false;
  usize len = 0;
  Result<void> error;
  u8 buf[CAPACITY];

  // Hands the gathered bytes to the line writer.
  Result<void> hand_over() {
    if (len == 0) return {};
    handing = true;
    Result<void> r = lock->cell().borrow_mut()->write_all(Bytes(buf, len));
    handing = false;
    len = 0;
    return r;
  }

  fmt::Result write_str(Str s) {
    if (ORVA_LIKELY(s.len <= CAPACITY - len)) {
      copy_short(buf + len, s.ptr, s.len);
      len += s.len;
      return fmt::RESULT_OK;
    }
    return write_str_cold(s);
  }

  // Out of line, so that the common copy above saves no registers.
  ORVA_NOINLINE fmt::Result write_str_cold(Str s) {
    Result<void> r = hand_over();
    if (r.is_ok()) {
      if (s.len < CAPACITY) {
        __builtin_memcpy(buf, s.ptr, s.len);
        len = s.len;
        return fmt::RESULT_OK;
      }
      r = lock->cell().borrow_mut()->write_all(s.bytes());
    }
    if (r.is_ok()) return fmt::RESULT_OK;
    if (error.is_ok()) error = std::move(r);
    return fmt::RESULT_ERR;
  }
};

}  // namespace detail

namespace {

using detail::Gatherer;
Gatherer* ACTIVE = nullptr;

ORVA_NOINLINE void hand_over_active() {
  if (!ACTIVE->handing) {
    Result<void> r = ACTIVE->hand_over();
    if (r.is_err() && ACTIVE->error.is_ok()) ACTIVE->error = std::move(r);
  }
}

// Before any other write to standard output on this thread.
ORVA_INLINE void hand_over_gathered() {
  if (ORVA_UNLIKELY(ACTIVE != nullptr)) hand_over_active();
}

// Resets the gathering on every exit, a panicking formatting function's
// included; what was gathered until then still reaches the line writer.
struct GatherScope {
  Gatherer& g;
  ~GatherScope() {
    (void)g.hand_over();
    ACTIVE = g.outer;
  }
};

}  // namespace

namespace detail {
void hand_over_stdout_gathered() { hand_over_gathered(); }
}  // namespace detail

namespace {

// Shared by the lock's, the handle's and the print entry point's write_fmt,
// so that a print takes the lock and formats within one frame.
ORVA_INLINE Result<void> write_fmt_locked(StdoutLock& lock, fmt::Arguments args) {
  hand_over_gathered();
  Gatherer g(&lock, ACTIVE);
  ACTIVE = &g;
  fmt::Result r;
  {
    GatherScope scope{g};
    r = fmt::detail::write_to(g, args);
    Result<void> h = g.hand_over();
    if (h.is_err() && g.error.is_ok()) g.error = std::move(h);
  }
  if (g.error.is_err()) return std::move(g.error);
  if (r.is_ok()) return {};
  panicking::panic(
      "a formatting trait implementation returned an error when the underlying stream did not",
      ORVA_LOCATION());
}

}  // namespace

Result<void> StdoutLock::write_fmt(fmt::Arguments args) { return write_fmt_locked(*this, args); }

Result<void> Stdout::write_fmt(fmt::Arguments args) const {
  StdoutLock l(inner_->lock());
  return write_fmt_locked(l, args);
}

namespace detail {
Result<void> print_to_stdout(fmt::Arguments args) {
  StdoutLock l(stdout_instance(STDOUT_BUF_SIZE).lock());
  return write_fmt_locked(l, args);
}
}  // namespace detail

Result<usize> StdoutLock::write(Bytes buf) {
  hand_over_gathered();
  return cell().borrow_mut()->write(buf);
}
Result<usize> StdoutLock::write_vectored(Slice<const IoSlice> bufs) {
  hand_over_gathered();
  return cell().borrow_mut()->write_vectored(bufs);
}
Result<void> StdoutLock::write_all(Bytes buf) {
  hand_over_gathered();
  return cell().borrow_mut()->write_all(buf);
}
Result<void> StdoutLock::flush() {
  hand_over_gathered();
  return cell().borrow_mut()->flush();
}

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

// The standard streams and the print entry points.
//
// Descriptors 0, 1 and 2 are three process-wide streams: standard input
// (an 8192-byte BufReader behind a mutex), standard output (a 1024-byte
// LineWriter behind a re-entrant lock) and standard error (unbuffered, behind
// a re-entrant lock). A closed standard descriptor is a bottomless sink or an
// empty source, never an error. `_print`/`_eprint` are what compiled print
// statements call; a per-thread capture sink may take their text first.
#pragma once

#include <atomic>

#include <orva/cell.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/buffered.hpp>
#include <orva/io/error.hpp>
#include <orva/os/fd/owned.hpp>
#include <orva/string.hpp>
#include <orva/support/option.hpp>
#include <orva/sync/mutex.hpp>
#include <orva/sync/once_lock.hpp>
#include <orva/sync/reentrant_lock.hpp>
#include <orva/sys/stdio/unix.hpp>
#include <orva/thread/local.hpp>
#include <orva/vec.hpp>

namespace orva::io::stdio {

// The raw streams with the bad-descriptor rule applied to every final
// result: EBADF reads as end of input, and writes as fully accepted.
struct StdinRaw {
  ORVA_EXPORT Result<usize> read(MutBytes buf);
  ORVA_EXPORT Result<void> read_buf(BorrowedCursor cursor);
  ORVA_EXPORT Result<usize> read_vectored(Slice<IoSliceMut> bufs);
  bool is_read_vectored() const { return true; }
  ORVA_EXPORT Result<void> read_exact(MutBytes buf);
  ORVA_EXPORT Result<void> read_buf_exact(BorrowedCursor cursor);
  ORVA_EXPORT Result<usize> read_to_end(vec::Vec<u8>& buf);
  ORVA_EXPORT Result<usize> read_to_string(string::String& buf);
};
struct StdoutRaw {
  ORVA_EXPORT Result<usize> write(Bytes buf);
  ORVA_EXPORT Result<usize> write_vectored(Slice<const IoSlice> bufs);
  bool is_write_vectored() const { return true; }
  Result<void> flush() { return {}; }
  ORVA_EXPORT Result<void> write_all(Bytes buf);
  ORVA_EXPORT Result<void> write_all_vectored(Slice<IoSlice>& bufs);
  ORVA_EXPORT Result<void> write_fmt(fmt::Arguments args);
};
struct StderrRaw {
  ORVA_EXPORT Result<usize> write(Bytes buf);
  ORVA_EXPORT Result<usize> write_vectored(Slice<const IoSlice> bufs);
  bool is_write_vectored() const { return true; }
  Result<void> flush() { return {}; }
  ORVA_EXPORT Result<void> write_all(Bytes buf);
  ORVA_EXPORT Result<void> write_all_vectored(Slice<IoSlice>& bufs);
  ORVA_EXPORT Result<void> write_fmt(fmt::Arguments args);
};

inline constexpr usize STDIN_BUF_SIZE = 8192;
inline constexpr usize STDOUT_BUF_SIZE = 1024;

using StdinInner = sync::Mutex<BufReader<StdinRaw>>;
using StdoutInner = sync::ReentrantLock<cell::RefCell<LineWriter<StdoutRaw>>>;
using StderrInner = sync::ReentrantLock<cell::RefCell<StderrRaw>>;

class StdinLock;
class StdoutLock;
class StderrLock;

// Handles: references to the process-wide instances.
class Stdin {
 public:
  explicit Stdin(StdinInner* inner) : inner_(inner) {}
  // Poisoning is ignored: a poisoned standard input is used as it is.
  ORVA_EXPORT StdinLock lock() const;
  ORVA_EXPORT Result<usize> read(MutBytes buf) const;
  ORVA_EXPORT Result<void> read_buf(BorrowedCursor cursor) const;
  ORVA_EXPORT Result<usize> read_vectored(Slice<IoSliceMut> bufs) const;
  bool is_read_vectored() const { return true; }
  ORVA_EXPORT Result<void> read_exact(MutBytes buf) const;
  ORVA_EXPORT Result<void> read_buf_exact(BorrowedCursor cursor) const;
  ORVA_EXPORT Result<usize> read_to_end(vec::Vec<u8>& buf) const;
  ORVA_EXPORT Result<usize> read_to_string(string::String& buf) const;
  ORVA_EXPORT Result<usize> read_line(string::String& buf) const;
  // Hands over descriptor 0 (a duplicate, close-on-exec, 3 or above) and
  // leaves /dev/null in its place.
  ORVA_EXPORT Result<os::fd::OwnedFd> take_fd() const;

 private:
  StdinInner* inner_;
};

class StdinLock {
 public:
  explicit StdinLock(sync::MutexGuard<BufReader<StdinRaw>>&& g) : guard_(std::move(g)) {}
  BufReader<StdinRaw>& reader() const { return *guard_; }
  Result<usize> read(MutBytes buf) { return guard_->read(buf); }
  Result<void> read_buf(BorrowedCursor c) { return guard_->read_buf(c); }
  Result<usize> read_vectored(Slice<IoSliceMut> bufs) { return guard_->read_vectored(bufs); }
  bool is_read_vectored() const { return true; }
  Result<void> read_exact(MutBytes buf) { return default_read_exact(as_dyn_read(*this), buf); }
  Result<usize> read_to_end(vec::Vec<u8>& buf) { return guard_->read_to_end(buf); }
  Result<usize> read_to_string(string::String& buf) { return guard_->read_to_string(buf); }
  Result<Bytes> fill_buf() { return guard_->fill_buf(); }
  void consume(usize n) { guard_->consume(n); }
  Result<usize> read_until(u8 delim, vec::Vec<u8>& buf) { return guard_->read_until(delim, buf); }
  Result<usize> read_line(string::String& buf) { return guard_->read_line(buf); }
  ORVA_EXPORT Result<os::fd::OwnedFd> take_fd();

  class Lines;
  Lines lines() &&;

 private:
  sync::MutexGuard<BufReader<StdinRaw>> guard_;
};

// Each item is one line read with read_line (line feed included); the
// iteration ends at end of input or at the first error.
class StdinLock::Lines {
 public:
  explicit Lines(StdinLock&& l) : lock_(std::move(l)) {}
  Option<Result<string::String>> next() {
    string::String s;
    Result<usize> r = lock_.read_line(s);
    if (r.is_err()) return Option<Result<string::String>>(Err{r.take_error()});
    if (r.value() == 0) return None;
    return Option<Result<string::String>>(std::move(s));
  }

 private:
  StdinLock lock_;
};

inline StdinLock::Lines StdinLock::lines() && { return Lines(std::move(*this)); }

class Stdout {
 public:
  explicit Stdout(StdoutInner* inner) : inner_(inner) {}
  ORVA_EXPORT StdoutLock lock() const;
  ORVA_EXPORT Result<usize> write(Bytes buf) const;
  ORVA_EXPORT Result<usize> write_vectored(Slice<const IoSlice> bufs) const;
  bool is_write_vectored() const { return true; }
  ORVA_EXPORT Result<void> write_all(Bytes buf) const;
  ORVA_EXPORT Result<void> write_all_vectored(Slice<IoSlice>& bufs) const;
  ORVA_EXPORT Result<void> flush() const;
  // Holds the lock for the whole message, so messages never interleave.
  ORVA_EXPORT Result<void> write_fmt(fmt::Arguments args) const;
  ORVA_EXPORT Result<os::fd::OwnedFd> take_fd() const;

 private:
  StdoutInner* inner_;
};

namespace detail {
struct Gatherer;
}  // namespace detail

class StdoutLock {
 public:
  explicit StdoutLock(sync::ReentrantLockGuard<cell::RefCell<LineWriter<StdoutRaw>>>&& g)
      : guard_(std::move(g)) {}
  ORVA_EXPORT Result<usize> write(Bytes buf);
  ORVA_EXPORT Result<usize> write_vectored(Slice<const IoSlice> bufs);
  bool is_write_vectored() const { return true; }
  ORVA_EXPORT Result<void> write_all(Bytes buf);
  ORVA_EXPORT Result<void> flush();
  // Gathers the request's pieces and hands the finished text to the line
  // writer in one write.
  ORVA_EXPORT Result<void> write_fmt(fmt::Arguments args);
  ORVA_EXPORT Result<os::fd::OwnedFd> take_fd();

 private:
  friend struct detail::Gatherer;
  cell::RefCell<LineWriter<StdoutRaw>>& cell() const {
    return const_cast<cell::RefCell<LineWriter<StdoutRaw>>&>(*guard_);
  }
  sync::ReentrantLockGuard<cell::RefCell<LineWriter<StdoutRaw>>> guard_;
};

class Stderr {
 public:
  explicit Stderr(StderrInner* inner) : inner_(inner) {}
  ORVA_EXPORT StderrLock lock() const;
  ORVA_EXPORT Result<usize> write(Bytes buf) const;
  ORVA_EXPORT Result<usize> write_vectored(Slice<const IoSlice> bufs) const;
  bool is_write_vectored() const { return true; }
  ORVA_EXPORT Result<void> write_all(Bytes buf) const;
  ORVA_EXPORT Result<void> write_all_vectored(Slice<IoSlice>& bufs) const;
  ORVA_EXPORT Result<void> flush() const;
  ORVA_EXPORT Result<void> write_fmt(fmt::Arguments args) const;
  ORVA_EXPORT Result<os::fd::OwnedFd> take_fd() const;

 private:
  StderrInner* inner_;
};

class StderrLock {
 public:
  explicit StderrLock(sync::ReentrantLockGuard<cell::RefCell<StderrRaw>>&& g)
      : guard_(std::move(g)) {}
  ORVA_EXPORT Result<usize> write(Bytes buf);
  ORVA_EXPORT Result<usize> write_vectored(Slice<const IoSlice> bufs);
  bool is_write_vectored() const { return true; }
  ORVA_EXPORT Result<void> write_all(Bytes buf);
  Result<void> flush() { return {}; }
  Result<void> write_fmt(fmt::Arguments args) {
    return default_write_fmt(as_dyn_write(*this), args);
  }
  ORVA_EXPORT Result<os::fd::OwnedFd> take_fd();

 private:
  cell::RefCell<StderrRaw>& cell() const { return const_cast<cell::RefCell<StderrRaw>&>(*guard_); }
  sync::ReentrantLockGuard<cell::RefCell<StderrRaw>> guard_;
};

ORVA_EXPORT Stdin stdin();
ORVA_EXPORT Stdout stdout();
ORVA_EXPORT Stderr stderr();

// The print entry points of compiled print statements. A write failure
// panics with "failed printing to stdout: " (or stderr) and the error.
ORVA_EXPORT void _print(fmt::Arguments args);
ORVA_EXPORT void _eprint(fmt::Arguments args);
// As _eprint, with write errors discarded.
ORVA_EXPORT void attempt_print_to_stderr(fmt::Arguments args);

// A capture sink: a shared, reference-counted, mutex-protected byte vector.
// Laid out as a reference-counted allocation: strong count, weak count, then
// the mutex and its vector.
struct CaptureBuffer {
  std::atomic<usize> strong;
  std::atomic<usize> weak;
  sync::Mutex<vec::Vec<u8>> data;
};

class OutputCapture {
 public:
  ORVA_EXPORT static OutputCapture new_();
  OutputCapture(const OutputCapture& o) : p_(o.p_) {
    p_->strong.fetch_add(1, std::memory_order_relaxed);
  }
  OutputCapture(OutputCapture&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  OutputCapture& operator=(OutputCapture o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~OutputCapture() {
    if (p_ != nullptr) release(p_);
  }
  sync::Mutex<vec::Vec<u8>>& buffer() const { return p_->data; }
  CaptureBuffer* raw() const { return p_; }
  // The captured text so far (lossless copy of the bytes).
  ORVA_EXPORT string::String contents() const;
  friend bool operator==(const OutputCapture& a, const OutputCapture& b) { return a.p_ == b.p_; }

 private:
  explicit OutputCapture(CaptureBuffer* p) : p_(p) {}
  ORVA_EXPORT static void release(CaptureBuffer* p);
  CaptureBuffer* p_;
};

// Installs `sink` (or none) for the calling thread and returns what was
// installed before. After the thread's locals are destroyed: the try form
// returns the access error, the plain form panics.
ORVA_EXPORT Option<OutputCapture> set_output_capture(Option<OutputCapture> sink);
ORVA_EXPORT ::orva::Result<Option<OutputCapture>, thread::local::AccessError>
try_set_output_capture(Option<OutputCapture> sink);

// Set the first time any thread installs a sink; never cleared.
ORVA_EXPORT extern std::atomic<bool> CAPTURE_EVER_SET;

// The shutdown step run once by the runtime cleanup: flush standard output
// and leave it unbuffered.
ORVA_EXPORT void cleanup();

}  // namespace orva::io::stdio

namespace orva::io::stdio::stderr_ {
// The static standard-error instance: needs no run-time construction.
ORVA_EXPORT extern StderrInner INSTANCE;
}  // namespace orva::io::stdio::stderr_

namespace orva::os::unix::io {
// dup2 of `fd` onto `stream` (0, 1 or 2), then close `fd` either way.
ORVA_EXPORT ::orva::io::Result<void> replace_stdio_fd(int stream, os::fd::OwnedFd fd);
}  // namespace orva::os::unix::io

namespace orva::fmt {
#define ORVA_STDIO_DEBUG(T)                                           \
  template <>                                                         \
  struct Debug<io::stdio::T> {                                        \
    ORVA_EXPORT static Result fmt(const io::stdio::T&, Formatter& f); \
  };
ORVA_STDIO_DEBUG(Stdin)
ORVA_STDIO_DEBUG(StdinLock)
ORVA_STDIO_DEBUG(Stdout)
ORVA_STDIO_DEBUG(StdoutLock)
ORVA_STDIO_DEBUG(Stderr)
ORVA_STDIO_DEBUG(StderrLock)
#undef ORVA_STDIO_DEBUG
}  // namespace orva::fmt

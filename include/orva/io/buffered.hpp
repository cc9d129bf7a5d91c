// Buffered adapters: a read buffer with fill_buf/consume, a write buffer that
// coalesces small writes, and a line writer that pushes every completed line
// at once. Their rules decide when a byte reaches the kernel, so each branch
// below is deliberate: when the buffer is bypassed, when it is flushed, and
// what is kept after a partial write or a panicking inner writer.
//
// The adapters are templates over the inner reader or writer (a C++ type with
// the members io::as_dyn_read / io::as_dyn_write accept); the small checks are
// inline and the rest is in separate non-inlined members.
#pragma once

#include <cstring>
#include <utility>

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/borrowed_buf.hpp>
#include <orva/io/buf_read.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/io/read.hpp>
#include <orva/io/write.hpp>
#include <orva/slice/memchr.hpp>
#include <orva/str/validations.hpp>
#include <orva/string.hpp>
#include <orva/support/result.hpp>
#include <orva/support/slice.hpp>
#include <orva/vec.hpp>

namespace orva::io {

namespace bufreader::buffer {

// Owned read storage. Invariant: pos <= filled <= initialized <= capacity;
// the unread bytes are storage[pos..filled].
class Buffer {
 public:
  explicit Buffer(usize capacity)
      : buf_(static_cast<u8*>(boxed_storage(capacity))),
        capacity_(capacity),
        pos_(0),
        filled_(0),
        initialized_(0) {}
  Buffer(Buffer&& o) noexcept
      : buf_(std::exchange(o.buf_, nullptr)),
        capacity_(std::exchange(o.capacity_, 0)),
        pos_(std::exchange(o.pos_, 0)),
        filled_(std::exchange(o.filled_, 0)),
        initialized_(std::exchange(o.initialized_, 0)) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() {
    if (buf_ != nullptr && capacity_ != 0) alloc::dealloc(buf_, {capacity_, 1});
  }

  Bytes buffer() const { return Bytes(buf_ + pos_, filled_ - pos_); }
  usize capacity() const { return capacity_; }
  usize pos() const { return pos_; }
  usize filled() const { return filled_; }
  usize initialized() const { return initialized_; }
  void discard_buffer() { pos_ = filled_ = 0; }
  void consume(usize n) { pos_ = pos_ + n < filled_ ? pos_ + n : filled_; }
  void unconsume(usize n) { pos_ = n < pos_ ? pos_ - n : 0; }
  // Moves the unread bytes to the front.
  void backshift() {
    std::memmove(buf_, buf_ + pos_, filled_ - pos_);
    filled_ -= pos_;
    pos_ = 0;
  }
  // Copies min(out.len, available) bytes into out and consumes them.
  bool consume_with(MutBytes out) {
    if (filled_ - pos_ < out.len) return false;
    std::memcpy(out.ptr, buf_ + pos_, out.len);
    pos_ += out.len;
    return true;
  }

  // Reads once from `reader` into the whole storage when nothing is left.
  template <typename R>
  Result<Bytes> fill_buf(R& reader) {
    if (pos_ >= filled_) {
      BorrowedBuf b = BorrowedBuf::uninit(buf_, capacity_);
      b.set_init(initialized_);
      Result<void> r = as_dyn_read(reader).read_buf(b.unfilled());
      pos_ = 0;
      if (r.is_err()) {
        filled_ = 0;
        return Err{r.take_error()};
      }
      filled_ = b.len();
      initialized_ = b.init_len();
    }
    return buffer();
  }

 private:
  static void* boxed_storage(usize n) { return boxed::box_new_uninit({n, 1}); }

  u8* buf_;
  usize capacity_;
  usize pos_;
  usize filled_;
  usize initialized_;
};

}  // namespace bufreader::buffer

// Appends buffered then inner bytes to a vector; shared by every BufReader.
ORVA_EXPORT Result<usize> buffered_read_to_end(bufreader::buffer::Buffer& buf, DynRead inner,
                                               vec::Vec<u8>& out);
// read_to_string of a buffered reader: into an empty string the
// append-to-string protocol; into a non-empty one everything is read into a
// temporary vector and appended only if it is UTF-8.
ORVA_EXPORT Result<usize> buffered_read_to_string(DynRead self, string::String& out);

template <typename R>
class BufReader {
 public:
  BufReader(usize capacity, R inner) : buf_(capacity), inner_(std::move(inner)) {}

  R& get_mut() { return inner_; }
  const R& get_ref() const { return inner_; }
  Bytes buffer() const { return buf_.buffer(); }
  usize capacity() const { return buf_.capacity(); }
  bufreader::buffer::Buffer& raw_buffer() { return buf_; }
  R into_inner() && { return std::move(inner_); }

  Result<Bytes> fill_buf() { return buf_.fill_buf(inner_); }
  void consume(usize n) { buf_.consume(n); }

  Result<usize> read(MutBytes out) {
    if (buf_.pos() == buf_.filled() && out.len >= buf_.capacity()) {
      buf_.discard_buffer();
      return as_dyn_read(inner_).read(out);
    }
    if (out.len == 1 && buf_.consume_with(out)) return usize{1};
    auto avail = fill_buf();
    if (avail.is_err()) return Err{avail.take_error()};
    Bytes b = avail.value();
    usize n = out.len < b.len ? out.len : b.len;
    if (n == 1)
      out.ptr[0] = b.ptr[0];
    else
      std::memcpy(out.ptr, b.ptr, n);
    consume(n);
    return n;
  }

  Result<void> read_buf(BorrowedCursor cursor) {
    if (buf_.pos() == buf_.filled() && cursor.capacity() >= buf_.capacity()) {
      buf_.discard_buffer();
      return as_dyn_read(inner_).read_buf(cursor);
    }
    auto avail = fill_buf();
    if (avail.is_err()) return Err{avail.take_error()};
    Bytes b = avail.value();
    usize n = cursor.capacity() < b.len ? cursor.capacity() : b.len;
    cursor.append(b.first(n));
    consume(n);
    return {};
  }

  Result<usize> read_vectored(Slice<IoSliceMut> bufs) {
    usize total = 0;
    for (usize i = 0; i < bufs.len; ++i) total += bufs[i].len;
    if (buf_.pos() == buf_.filled() && total >= buf_.capacity()) {
      buf_.discard_buffer();
      return as_dyn_read(inner_).read_vectored(bufs);
    }
    auto avail = fill_buf();
    if (avail.is_err()) return Err{avail.take_error()};
    Bytes b = avail.value();
    usize copied = 0;
    for (usize i = 0; i < bufs.len && copied < b.len; ++i) {
      usize n = bufs[i].len < b.len - copied ? bufs[i].len : b.len - copied;
      std::memcpy(bufs[i].base, b.ptr + copied, n);
      copied += n;
    }
    consume(copied);
    return copied;
  }
  bool is_read_vectored() const { return true; }

  Result<usize> read_to_end(vec::Vec<u8>& out) {
    return buffered_read_to_end(buf_, as_dyn_read(inner_), out);
  }
  Result<usize> read_to_string(string::String& out) {
    return buffered_read_to_string(as_dyn_read(*this), out);
  }
  Result<usize> read_until(u8 delim, vec::Vec<u8>& out) {
    return default_read_until(as_dyn_buf_read(*this), delim, out);
  }
  Result<usize> read_line(string::String& out) {
    return default_read_line(as_dyn_buf_read(*this), out);
  }

 private:
  bufreader::buffer::Buffer buf_;
  R inner_;
};

// The error that hands back the buffer of a writer whose inner writer
// panicked: what remains unwritten is unknown.
struct WriterPanicked {
  vec::Vec<u8> buf;
  usize capacity() const { return buf.capacity(); }
};
inline constexpr Str WRITER_PANICKED_DISPLAY =
    "BufWriter inner writer panicked, what data remains unwritten is not known";

// The error of into_inner: the writer itself (still holding its buffer) and
// the flush error.
template <typename W>
struct IntoInnerError;

template <typename W>
class BufWriter {
 public:
  BufWriter(usize capacity, W inner)
      : buf_(vec::Vec<u8>::with_capacity(capacity)), panicked_(false), inner_(std::move(inner)) {}
  BufWriter(BufWriter&& o) noexcept
      : buf_(std::move(o.buf_)),
        panicked_(std::exchange(o.panicked_, true)),
        inner_(std::move(o.inner_)) {}
  BufWriter(const BufWriter&) = delete;
  BufWriter& operator=(const BufWriter&) = delete;
  BufWriter& operator=(BufWriter&& o) noexcept {
    if (this != &o) {
      if (!panicked_) (void)flush_buf();
      buf_ = std::move(o.buf_);
      panicked_ = std::exchange(o.panicked_, true);
      inner_ = std::move(o.inner_);
    }
    return *this;
  }
  // Flushes once and ignores the result, unless the inner writer panicked
  // (its state, and so the buffer's, is then unknown).
  ~BufWriter() {
    if (!panicked_) (void)flush_buf();
  }

  W& get_mut() { return inner_; }
  const W& get_ref() const { return inner_; }
  Bytes buffer() const { return Bytes(buf_.data(), buf_.len()); }
  usize capacity() const { return buf_.capacity(); }
  usize spare_capacity() const { return buf_.capacity() - buf_.len(); }
  bool panicked() const { return panicked_; }

  ORVA_INLINE Result<usize> write(Bytes b) {
    if (ORVA_LIKELY(b.len < spare_capacity())) {
      append_unchecked(b);
      return b.len;
    }
    return write_cold(b);
  }
  ORVA_INLINE Result<void> write_all(Bytes b) {
    if (ORVA_LIKELY(b.len < spare_capacity())) {
      append_unchecked(b);
      return {};
    }
    return write_all_cold(b);
  }

  ORVA_NOINLINE Result<usize> write_cold(Bytes b) {
    if (b.len > spare_capacity()) {
      Result<void> r = flush_buf();
      if (r.is_err()) return Err{r.take_error()};
    }
    if (b.len >= capacity()) {
      panicked_ = true;
      Result<usize> r = as_dyn_write(inner_).write(b);
      panicked_ = false;
      return r;
    }
    append_unchecked(b);
    return b.len;
  }

  ORVA_NOINLINE Result<void> write_all_cold(Bytes b) {
    if (b.len > spare_capacity()) {
      Result<void> r = flush_buf();
      if (r.is_err()) return r;
    }
    if (b.len >= capacity()) {
      panicked_ = true;
      Result<void> r = as_dyn_write(inner_).write_all(b);
      panicked_ = false;
      return r;
    }
    append_unchecked(b);
    return {};
  }

  Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    usize total = 0;
    for (usize i = 0; i < bufs.len; ++i) {
      total = __builtin_add_overflow(total, bufs[i].len, &total) ? SIZE_MAX : total;
      if (total > spare_capacity() && buf_.len() != 0) {
        Result<void> r = flush_buf();
        if (r.is_err()) return Err{r.take_error()};
      }
      if (total >= capacity()) {
        panicked_ = true;
        Result<usize> r = as_dyn_write(inner_).write_vectored(bufs);
        panicked_ = false;
        return r;
      }
    }
    for (usize i = 0; i < bufs.len; ++i) append_unchecked(bufs[i].bytes());
    return total;
  }
  bool is_write_vectored() const { return true; }

  Result<void> flush() {
    Result<void> r = flush_buf();
    if (r.is_err()) return r;
    return as_dyn_write(inner_).flush();
  }

  // Writes the buffer out; bytes the inner writer accepted leave the buffer
  // on every exit (an error or an unwinding panic included), so nothing is
  // written twice and nothing unaccepted is lost.
  ORVA_NOINLINE Result<void> flush_buf() {
    struct BufGuard {
      vec::Vec<u8>& buf;
      usize written = 0;
      ~BufGuard() {
        if (written == 0) return;
        usize rest = buf.len() - written;
        std::memmove(buf.data(), buf.data() + written, rest);
        buf.set_len(rest);
      }
    } guard{buf_};
    while (guard.written < buf_.len()) {
      panicked_ = true;
      Result<usize> r = as_dyn_write(inner_).write(
          Bytes(buf_.data() + guard.written, buf_.len() - guard.written));
      panicked_ = false;
      if (r.is_ok()) {
        if (r.value() == 0)
          return Err{Error::from_static_message(messages::FAILED_TO_WRITE_BUFFERED)};
        guard.written += r.value();
      } else if (!r.error().is_interrupted()) {
        return Err{r.take_error()};
      }
    }
    return {};
  }

  // Buffers as much of `b` as fits; returns the count.
  usize write_to_buf(Bytes b) {
    usize n = b.len < spare_capacity() ? b.len : spare_capacity();
    append_unchecked(b.first(n));
    return n;
  }

  // Flushes, then hands back the inner writer; a flush error returns the
  // writer (still buffering) together with the error.
  ::orva::Result<W, IntoInnerError<BufWriter>> into_inner() &&;

  // The inner writer and the buffer, or WriterPanicked when the inner writer
  // panicked. No flush.
  struct Parts;
  Parts into_parts() && {
    bool p = std::exchange(panicked_, true);
    vec::Vec<u8> buf = std::move(buf_);
    if (p) return Parts{std::move(inner_), Err{WriterPanicked{std::move(buf)}}};
    return Parts{std::move(inner_), std::move(buf)};
  }

 private:
  void append_unchecked(Bytes b) {
    std::memcpy(buf_.data() + buf_.len(), b.ptr, b.len);
    buf_.set_len(buf_.len() + b.len);
  }

  vec::Vec<u8> buf_;
  bool panicked_;
  W inner_;
};

template <typename W>
struct BufWriter<W>::Parts {
  W inner;
  ::orva::Result<vec::Vec<u8>, WriterPanicked> buffer;
};

template <typename W>
struct IntoInnerError {
  W writer;
  Error error;
};

template <typename W>
::orva::Result<W, IntoInnerError<BufWriter<W>>> BufWriter<W>::into_inner() && {
  Result<void> r = flush_buf();
  if (r.is_err()) return Err{IntoInnerError<BufWriter<W>>{std::move(*this), r.take_error()}};
  panicked_ = true;  // nothing left to flush; keep the destructor quiet
  return std::move(inner_);
}

// Line-writing logic over a BufWriter. Every completed line goes to the
// inner writer at once (at most one write of new data per call); the rest
// is buffered.
template <typename W>
class LineWriterShim {
 public:
  explicit LineWriterShim(BufWriter<W>& b) : buffer_(b) {}

  Result<usize> write(Bytes b) {
    auto nl = last_newline(b);
    if (nl.is_none()) {
      Result<void> r = flush_if_completed_line();
      if (r.is_err()) return Err{r.take_error()};
      return buffer_.write(b);
    }
    usize i = *nl;
    Result<void> r = buffer_.flush_buf();
    if (r.is_err()) return Err{r.take_error()};
    Bytes lines = b.first(i + 1);
    Result<usize> w = as_dyn_write(buffer_.get_mut()).write(lines);
    if (w.is_err()) return w;
    usize f = w.value();
    if (f == 0) return usize{0};
    Bytes tail;
    if (f >= i + 1) {
      tail = b.from(f);
      if (tail.len >= buffer_.capacity()) return f;
    } else if (i + 1 - f <= buffer_.capacity()) {
      tail = b.sub(f, i + 1);
    } else {
      Bytes scan = b.from(f);
      if (scan.len > buffer_.capacity()) scan = scan.first(buffer_.capacity());
      auto last = slice::memchr::memrchr('\n', scan);
      tail = last.is_some() ? scan.first(*last + 1) : scan;
    }
    return f + buffer_.write_to_buf(tail);
  }

  Result<void> write_all(Bytes b) {
    auto nl = last_newline(b);
    if (nl.is_none()) {
      Result<void> r = flush_if_completed_line();
      if (r.is_err()) return r;
      return buffer_.write_all(b);
    }
    Bytes lines = b.first(*nl + 1);
    Bytes tail = b.from(*nl + 1);
    if (buffer_.buffer().len == 0) {
      Result<void> r = as_dyn_write(buffer_.get_mut()).write_all(lines);
      if (r.is_err()) return r;
    } else {
      Result<void> r = buffer_.write_all(lines);
      if (r.is_err()) return r;
      r = buffer_.flush_buf();
      if (r.is_err()) return r;
    }
    if (tail.len == 0) return {};
    return buffer_.write_all(tail);
  }

  Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    usize k = bufs.len;
    for (usize j = bufs.len; j > 0; --j)
      if (contains_newline(bufs[j - 1].bytes())) {
        k = j - 1;
        break;
      }
    if (k == bufs.len) {
      Result<void> r = flush_if_completed_line();
      if (r.is_err()) return Err{r.take_error()};
      return buffer_.write_vectored(bufs);
    }
    Result<void> r = buffer_.flush_buf();
    if (r.is_err()) return Err{r.take_error()};
    Result<usize> w = as_dyn_write(buffer_.get_mut()).write_vectored(bufs.first(k + 1));
    if (w.is_err()) return w;
    usize f = w.value();
    if (f == 0) return usize{0};
    usize sum = 0;
    for (usize j = 0; j <= k; ++j) {
      sum = __builtin_add_overflow(sum, bufs[j].len, &sum) ? SIZE_MAX : sum;
      if (f < sum) return f;
    }
    usize buffered = 0;
    for (usize j = k + 1; j < bufs.len; ++j) {
      if (bufs[j].len == 0) continue;
      usize n = buffer_.write_to_buf(bufs[j].bytes());
      if (n == 0) break;
      buffered += n;
    }
    return f + buffered;
  }
  bool is_write_vectored() const { return true; }

  Result<void> flush() { return buffer_.flush(); }

 private:
  // A completed line is pending when the buffer ends with a line feed.
  Result<void> flush_if_completed_line() {
    Bytes b = buffer_.buffer();
    if (b.len != 0 && b.ptr[b.len - 1] == '\n') return buffer_.flush_buf();
    return {};
  }
  // Formatted output arrives in short pieces; below 16 bytes a plain loop
  // beats the call into the word-at-a-time search.
  // A formatted line usually ends in its line feed: one compare finds it.
  static Option<usize> last_newline(Bytes b) {
    if (b.len != 0 && b.ptr[b.len - 1] == '\n') return b.len - 1;
    if (b.len <= 15) {
      for (usize i = b.len; i > 0; --i)
        if (b.ptr[i - 1] == '\n') return i - 1;
      return None;
    }
    return slice::memchr::memrchr('\n', b);
  }
  static bool contains_newline(Bytes b) {
    if (b.len <= 15) {
      for (usize i = 0; i < b.len; ++i)
        if (b.ptr[i] == '\n') return true;
      return false;
    }
    return slice::memchr::memchr('\n', b).is_some();
  }

  BufWriter<W>& buffer_;
};

template <typename W>
class LineWriter {
 public:
  LineWriter(usize capacity, W inner) : inner_(capacity, std::move(inner)) {}

  W& get_mut() { return inner_.get_mut(); }
  const W& get_ref() const { return inner_.get_ref(); }
  BufWriter<W>& buf_writer() { return inner_; }
  LineWriterShim<W> shim() { return LineWriterShim<W>(inner_); }

  Result<usize> write(Bytes b) { return shim().write(b); }
  Result<void> write_all(Bytes b) { return shim().write_all(b); }
  Result<usize> write_vectored(Slice<const IoSlice> bufs) { return shim().write_vectored(bufs); }
  bool is_write_vectored() const { return true; }
  Result<void> flush() { return inner_.flush(); }

 private:
  BufWriter<W> inner_;
};

}  // namespace orva::io

namespace orva::fmt {
template <>
struct Display<io::WriterPanicked> {
  ORVA_EXPORT static Result fmt(const io::WriterPanicked& e, Formatter& f);
};
template <>
struct Debug<io::WriterPanicked> {
  ORVA_EXPORT static Result fmt(const io::WriterPanicked& e, Formatter& f);
};
}  // namespace orva::fmt

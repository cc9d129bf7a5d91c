// A caller's byte storage that is filled front to back and may start out
// uninitialised. Invariant: filled <= init <= capacity. A cursor is the
// unfilled tail of one buffer; reads write only into it and advance `filled`.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>

namespace orva::io {

class BorrowedCursor;

class BorrowedBuf {
 public:
  // Storage whose contents are unknown.
  static BorrowedBuf uninit(u8* p, usize cap) { return BorrowedBuf(p, cap, 0); }
  // Storage that is already initialised throughout.
  static BorrowedBuf from_init(MutBytes b) { return BorrowedBuf(b.ptr, b.len, b.len); }

  usize capacity() const { return capacity_; }
  usize len() const { return filled_; }
  usize init_len() const { return init_; }
  Bytes filled() const { return Bytes(buf_, filled_); }
  u8* data() const { return buf_; }
  void clear() { filled_ = 0; }
  // Caller guarantees the first n bytes are initialised.
  void set_init(usize n) {
    if (n > init_) init_ = n;
  }
  BorrowedCursor unfilled();

 private:
  friend class BorrowedCursor;
  BorrowedBuf(u8* p, usize cap, usize init) : buf_(p), capacity_(cap), filled_(0), init_(init) {}
  u8* buf_;
  usize capacity_;
  usize filled_;
  usize init_;
};
static_assert(sizeof(BorrowedBuf) == 32);

class BorrowedCursor {
 public:
  explicit BorrowedCursor(BorrowedBuf& b) : buf_(&b), start_(b.filled_) {}

  // Bytes that may still be filled.
  usize capacity() const { return buf_->capacity_ - buf_->filled_; }
  // Bytes filled through this cursor.
  usize written() const { return buf_->filled_ - start_; }
  u8* as_mut_ptr() const { return buf_->buf_ + buf_->filled_; }
  // The initialised part of the unfilled tail.
  MutBytes init_mut() const { return MutBytes(as_mut_ptr(), buf_->init_ - buf_->filled_); }
  // Zeroes the rest of the tail, so all of it may be handed out as bytes.
  MutBytes ensure_init() {
    u8* p = buf_->buf_;
    for (usize i = buf_->init_; i < buf_->capacity_; ++i) p[i] = 0;
    buf_->init_ = buf_->capacity_;
    return MutBytes(as_mut_ptr(), capacity());
  }
  // Caller guarantees n bytes after the filled ones were written.
  void advance(usize n) {
    if (n > capacity()) panicking::panic("advance beyond the buffer's capacity", ORVA_LOCATION());
    buf_->filled_ += n;
    if (buf_->filled_ > buf_->init_) buf_->init_ = buf_->filled_;
  }
  void append(Bytes b) {
    if (b.len > capacity()) panicking::panic("buf.len() must fit in remaining()", ORVA_LOCATION());
    __builtin_memcpy(as_mut_ptr(), b.ptr, b.len);
    advance(b.len);
  }
  BorrowedCursor reborrow() const { return BorrowedCursor(*buf_); }
  BorrowedBuf& buffer() const { return *buf_; }

 private:
  BorrowedBuf* buf_;
  usize start_;
};
static_assert(sizeof(BorrowedCursor) == 16);

inline BorrowedCursor BorrowedBuf::unfilled() { return BorrowedCursor(*this); }

}  // namespace orva::io

namespace orva::fmt {
// `BorrowedBuf { init: I, filled: F, capacity: C }`.
template <>
struct Debug<io::BorrowedBuf> {
  ORVA_EXPORT static Result fmt(const io::BorrowedBuf& v, Formatter& f);
};
}  // namespace orva::fmt

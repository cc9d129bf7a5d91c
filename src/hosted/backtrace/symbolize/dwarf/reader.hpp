// A bounds-checked cursor over section bytes. A read past the end poisons
// the cursor: it returns zeros from then on and `ok` stays false, so parse
// loops written as `while (r.more())` always end.
#pragma once

#include <orva/config.hpp>
#include <orva/support/str.hpp>

namespace orva::backtrace::symbolize::dwarf {

class Reader {
 public:
  Reader() : base_(nullptr), pos_(0), len_(0), ok_(true) {}
  explicit Reader(Bytes b) : base_(b.ptr), pos_(0), len_(b.len), ok_(true) {}
  // A cursor at `offset` inside `b` (poisoned when the offset is outside).
  Reader(Bytes b, u64 offset) : base_(b.ptr), pos_(0), len_(b.len), ok_(true) { seek(offset); }

  bool ok() const { return ok_; }
  bool more() const { return ok_ && pos_ < len_; }
  usize pos() const { return pos_; }
  usize remaining() const { return len_ - pos_; }
  Bytes data() const { return Bytes(base_, len_); }
  void fail() {
    ok_ = false;
    pos_ = len_;
  }
  void seek(u64 offset) {
    if (offset > len_)
      fail();
    else
      pos_ = static_cast<usize>(offset);
  }
  void skip(u64 n) {
    if (n > len_ - pos_)
      fail();
    else
      pos_ += static_cast<usize>(n);
  }
  // A sub-cursor over the next n bytes; this cursor moves past them.
  Reader split(u64 n) {
    if (n > len_ - pos_) {
      fail();
      Reader r;
      r.fail();
      return r;
    }
    Reader r(Bytes(base_ + pos_, static_cast<usize>(n)));
    pos_ += static_cast<usize>(n);
    return r;
  }
  Bytes bytes(u64 n) {
    if (n > len_ - pos_) {
      fail();
      return Bytes();
    }
    Bytes b(base_ + pos_, static_cast<usize>(n));
    pos_ += static_cast<usize>(n);
    return b;
  }

  u8 u8_() {
    if (pos_ >= len_) {
      fail();
      return 0;
    }
    return base_[pos_++];
  }
  // Little-endian unsigned of n bytes (0..8; a wider read poisons).
  u64 uint(unsigned n) {
    if (n > 8 || n > len_ - pos_) {
      fail();
      return 0;
    }
    u64 v = 0;
    for (unsigned i = 0; i < n; ++i) v |= static_cast<u64>(base_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  u16 u16_() { return static_cast<u16>(uint(2)); }
  u32 u32_() { return static_cast<u32>(uint(4)); }
  u64 u64_() { return uint(8); }
  // Offsets are 4 bytes in the 32-bit format and 8 in the 64-bit one.
  u64 offset(bool dwarf64) { return uint(dwarf64 ? 8 : 4); }

  // LEB128; bits beyond 64 are dropped, and the encoding may be arbitrarily
  // long (it still ends at the end of the section).
  u64 uleb() {
    u64 v = 0;
    unsigned shift = 0;
    while (true) {
      if (pos_ >= len_) {
        fail();
        return 0;
      }
      u8 b = base_[pos_++];
      if (shift < 64) v |= static_cast<u64>(b & 0x7f) << shift;
      shift += 7;
      if (!(b & 0x80)) return v;
    }
  }
  i64 sleb() {
    u64 v = 0;
    unsigned shift = 0;
    u8 b;
    do {
      if (pos_ >= len_) {
        fail();
        return 0;
      }
      b = base_[pos_++];
      if (shift < 64) v |= static_cast<u64>(b & 0x7f) << shift;
      shift += 7;
    } while (b & 0x80);
    if (shift < 64 && (b & 0x40)) v |= ~u64{0} << shift;
    return static_cast<i64>(v);
  }
  // A NUL-terminated string, without its NUL.
  Bytes cstr() {
    const u8* start = base_ + pos_;
    const void* nul = pos_ < len_ ? __builtin_memchr(start, 0, len_ - pos_) : nullptr;
    if (!nul) {
      fail();
      return Bytes();
    }
    usize n = static_cast<usize>(static_cast<const u8*>(nul) - start);
    pos_ += n + 1;
    return Bytes(start, n);
  }
  // The initial length of a unit: sets dwarf64 and returns the length that
  // follows; reserved values poison the cursor.
  u64 initial_length(bool& dwarf64) {
    u64 len = u32_();
    dwarf64 = false;
    if (len == 0xffffffff) {
      dwarf64 = true;
      len = u64_();
    } else if (len >= 0xfffffff0) {
      fail();
      return 0;
    }
    return len;
  }

 private:
  const u8* base_;
  usize pos_;
  usize len_;
  bool ok_;
};

// The NUL-terminated string at `offset` of a string section.
inline bool string_at(Bytes section, u64 offset, Bytes& out) {
  Reader r(section, offset);
  out = r.cstr();
  return r.ok();
}

}  // namespace orva::backtrace::symbolize::dwarf

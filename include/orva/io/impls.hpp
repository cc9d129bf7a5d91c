// Readers and writers over memory: a byte range read from the front, a
// growable vector appended to, and a cursor over a fixed range.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>
#include <orva/vec.hpp>

namespace orva::io {

// Formats into the vector; only a formatting function failing on its own
// can make this fail, and that panics.
ORVA_EXPORT Result<void> write_fmt_to_vec(vec::Vec<u8>& v, fmt::Arguments args);

// Reads consume the range from the front.
struct SliceReader {
  Bytes rest;

  Result<usize> read(MutBytes b) {
    usize n = b.len < rest.len ? b.len : rest.len;
    __builtin_memcpy(b.ptr, rest.ptr, n);
    rest = rest.from(n);
    return n;
  }
  Option<usize> size_hint() { return rest.len; }
};

struct VecWriter {
  vec::Vec<u8>* v;

  void append(Bytes b) { v->extend_from_slice(Slice<const u8>(b.ptr, b.len)); }
  Result<usize> write(Bytes b) {
    append(b);
    return b.len;
  }
  Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    usize total = 0;
    for (usize i = 0; i < bufs.len; ++i) total += bufs[i].len;
    v->reserve(total);
    for (usize i = 0; i < bufs.len; ++i) append(bufs[i].bytes());
    return total;
  }
  bool is_write_vectored() const { return true; }
  Result<void> write_all(Bytes b) {
    append(b);
    return {};
  }
  Result<void> flush() { return {}; }
  Result<void> write_fmt(fmt::Arguments a) { return write_fmt_to_vec(*v, a); }
};

// Writes land at the position (clamped to the range) and advance it by what
// fit; a write that does not fit entirely stops short.
struct Cursor {
  MutBytes buf;
  u64 pos = 0;

  // Copies as much as fits; returns the count.
  ORVA_EXPORT usize write_clamped(Bytes b);
  Result<usize> write(Bytes b) { return write_clamped(b); }
  Result<void> flush() { return {}; }
  // A shortfall is "failed to write whole buffer" (WriteZero).
  ORVA_EXPORT Result<void> write_fmt(fmt::Arguments args);
};

}  // namespace orva::io

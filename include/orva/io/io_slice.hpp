// Scatter/gather elements, laid out as the kernel's struct iovec so that a
// list of them goes to readv/writev unchanged.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>

namespace orva::io {

struct IoSlice {
  const void* base;
  usize len;

  IoSlice() : base(EMPTY_SLICE_BYTE), len(0) {}
  IoSlice(Bytes b) : base(b.ptr), len(b.len) {}
  IoSlice(const void* p, usize n) : base(p), len(n) {}
  Bytes bytes() const { return Bytes(base, len); }

  void advance(usize n) {
    if (len < n) panicking::panic("advancing IoSlice beyond its length", ORVA_LOCATION());
    base = static_cast<const u8*>(base) + n;
    len -= n;
  }
  // Drops the fully consumed elements from the front of `list` and advances
  // the first remaining one by what is left of n.
  static void advance_slices(Slice<IoSlice>& list, usize n) {
    usize removed = 0;
    while (removed < list.len && n >= list[removed].len) {
      n -= list[removed].len;
      ++removed;
    }
    list = Slice<IoSlice>(list.ptr + removed, list.len - removed);
    if (list.len == 0) {
      if (n != 0) panicking::panic("advancing io slices beyond their length", ORVA_LOCATION());
      return;
    }
    list[0].advance(n);
  }
};
static_assert(sizeof(IoSlice) == 16 && alignof(IoSlice) == 8);

struct IoSliceMut {
  void* base;
  usize len;

  IoSliceMut() : base(const_cast<u8*>(EMPTY_SLICE_BYTE)), len(0) {}
  IoSliceMut(MutBytes b) : base(b.ptr), len(b.len) {}
  IoSliceMut(void* p, usize n) : base(p), len(n) {}
  MutBytes bytes() const { return MutBytes(static_cast<u8*>(base), len); }

  void advance(usize n) {
    if (len < n) panicking::panic("advancing IoSlice beyond its length", ORVA_LOCATION());
    base = static_cast<u8*>(base) + n;
    len -= n;
  }
  static void advance_slices(Slice<IoSliceMut>& list, usize n) {
    usize removed = 0;
    while (removed < list.len && n >= list[removed].len) {
      n -= list[removed].len;
      ++removed;
    }
    list = Slice<IoSliceMut>(list.ptr + removed, list.len - removed);
    if (list.len == 0) {
      if (n != 0) panicking::panic("advancing io slices beyond their length", ORVA_LOCATION());
      return;
    }
    list[0].advance(n);
  }
};
static_assert(sizeof(IoSliceMut) == 16 && alignof(IoSliceMut) == 8);

}  // namespace orva::io

namespace orva::fmt {
// The bytes as a list of numbers.
template <>
struct Debug<io::IoSlice> {
  ORVA_EXPORT static Result fmt(const io::IoSlice& v, Formatter& f);
};
template <>
struct Debug<io::IoSliceMut> {
  ORVA_EXPORT static Result fmt(const io::IoSliceMut& v, Formatter& f);
};
// A byte range as a list of numbers: [1, 2, 3].
struct ByteList {
  Bytes bytes;
};
template <>
struct Debug<ByteList> {
  ORVA_EXPORT static Result fmt(const ByteList& v, Formatter& f);
};
}  // namespace orva::fmt

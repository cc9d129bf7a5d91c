/*
 * Renders I/O buffers for debugging: a borrowed buffer shows its three lengths and not its
 * contents, while both slice kinds wrap their bytes in a ByteList so that one loop defines the
 * list form, an empty slice adding no entries.
 */
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/io/borrowed_buf.hpp>
#include <orva/io/io_slice.hpp>

namespace orva::fmt {

Result Debug<io::BorrowedBuf>::fmt(const io::BorrowedBuf& v, Formatter& f) {
  u64 init = v.init_len(), filled = v.len(), capacity = v.capacity();
  return f.debug_struct("BorrowedBuf")
      .field("init", DynDebug::of(init))
      .field("filled", DynDebug::of(filled))
      .field("capacity", DynDebug::of(capacity))
      .finish();
}

Result Debug<ByteList>::fmt(const ByteList& v, Formatter& f) {
  auto list = f.debug_list();
  for (usize i = 0; i < v.bytes.len; ++i) list.entry(DynDebug::of(v.bytes[i]));
  return list.finish();
}

Result Debug<io::IoSlice>::fmt(const io::IoSlice& v, Formatter& f) {
  return Debug<ByteList>::fmt(ByteList{v.bytes()}, f);
}

Result Debug<io::IoSliceMut>::fmt(const io::IoSliceMut& v, Formatter& f) {
  // ByteList is built from Bytes, so the mutable view is restated by pointer and length.
  MutBytes b = v.bytes();
  return Debug<ByteList>::fmt(ByteList{Bytes(b.ptr, b.len)}, f);
}

}  // namespace orva::fmt

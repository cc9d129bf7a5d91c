/*
 * Reads up to and including a delimiter, searching and copying one buffered stretch at a time.
 */
#include <orva/io/buf_read.hpp>
#include <orva/slice/memchr.hpp>

namespace orva::io {

namespace {
Option<usize> find_byte(u8 x, Bytes b) {
  if (b.len <= 15) {
    for (usize i = 0; i < b.len; ++i)
      if (b[i] == x) return i;
    return None;
  }
  return slice::memchr::memchr(x, b);
}
}  // namespace

Result<usize> default_read_until(DynBufRead r, u8 delim, vec::Vec<u8>& buf) {
  usize total = 0;
  for (;;) {
    auto avail = r.fill_buf();
    if (avail.is_err()) {
      // An interrupted fill is simply tried again; any other error returns with the bytes appended
      // so far left in buf.
      if (avail.error().is_interrupted()) continue;
      return Err{avail.take_error()};
    }
    Bytes b = avail.value();
    if (b.len == 0) return total;
    auto at = find_byte(delim, b);
    // A delimiter at index 4 gives 5 bytes used, so it is copied and consumed too.
    usize used = at ? *at + 1 : b.len;
    buf.extend_from_slice(Slice<const u8>(b.ptr, used));
    r.consume(used);
    total += used;
    if (at) return total;
  }
}

}  // namespace orva::io

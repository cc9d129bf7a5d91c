// The writer protocols shared by every writer.
#include <orva/io/write.hpp>
#include <orva/panicking.hpp>

namespace orva::io {

// Hands the writer the first non-empty buffer alone, so lengths {0, 0, 5, 9} offer 5 bytes, and
// the caller must continue from the returned count.
Result<usize> default_write_vectored(DynWrite w, Slice<const IoSlice> bufs) {
  for (usize i = 0; i < bufs.len; ++i)
    if (bufs[i].len != 0) return w.write(bufs[i].bytes());
  // With nothing to send the writer is still called once, so its own result or error reaches the
  // caller.
  return w.write(Bytes());
}

Result<void> default_write_all(DynWrite w, Bytes buf) {
  while (buf.len != 0) {
    auto n = w.write(buf);
    if (n.is_err()) {
      // Leaves buf unchanged, so the retry offers the same bytes again.
      if (n.error().is_interrupted()) continue;
      return Err{n.take_error()};
    }
    if (n.value() == 0)
      return Err{Error::from_static_message(messages::FAILED_TO_WRITE_WHOLE_BUFFER)};
    // A writer claiming more than it was given fails like slicing buf[n..].
    if (n.value() > buf.len)
      orva::slice::index::slice_index_fail(n.value(), buf.len, buf.len, ORVA_LOCATION());
    buf = buf.from(n.value());
  }
  return {};
}

// Advances the caller's slice in place, so after an error it holds what was not yet accepted.
Result<void> default_write_all_vectored(DynWrite w, Slice<IoSlice>& bufs) {
  IoSlice::advance_slices(bufs, 0);
  while (bufs.len != 0) {
    auto n = w.write_vectored(Slice<const IoSlice>(bufs.ptr, bufs.len));
    if (n.is_err()) {
      if (n.error().is_interrupted()) continue;
      return Err{n.take_error()};
    }
    if (n.value() == 0)
      return Err{Error::from_static_message(messages::FAILED_TO_WRITE_WHOLE_BUFFER)};
    IoSlice::advance_slices(bufs, n.value());
  }
  return {};
}

}  // namespace orva::io

// The reader protocols shared by every reader. Interrupted primitives are
// retried without limit; every other error ends the protocol at once and the
// bytes already moved stay where they were put.
#include <orva/io/read.hpp>
#include <orva/panicking.hpp>

namespace orva::io {

namespace {
// A reader that claims more bytes than it was offered is broken; going on
// would read past the buffer. Reported as the failed slicing buf[n..].
ORVA_NORETURN ORVA_COLD void more_than_asked(usize n, usize len) {
  orva::slice::index::slice_index_fail(n, len, len, ORVA_LOCATION());
}
}  // namespace

Result<usize> default_read_vectored(DynRead r, Slice<IoSliceMut> bufs) {
  for (usize i = 0; i < bufs.len; ++i)
    if (bufs[i].len != 0) return r.read(bufs[i].bytes());
  return r.read(MutBytes(static_cast<u8*>(bufs.len ? bufs[0].base : nullptr), 0));
}

Result<void> default_read_buf(DynRead r, BorrowedCursor cursor) {
  MutBytes tail = cursor.ensure_init();
  auto n = r.read(tail);
  if (n.is_err()) return Err{n.take_error()};
  if (n.value() > tail.len) more_than_asked(n.value(), tail.len);
  cursor.advance(n.value());
  return {};
}

Result<void> default_read_exact(DynRead r, MutBytes buf) {
  while (buf.len != 0) {
    auto n = r.read(buf);
    if (n.is_err()) {
      if (n.error().is_interrupted()) continue;
      return Err{n.take_error()};
    }
    if (n.value() == 0) break;
    if (n.value() > buf.len) more_than_asked(n.value(), buf.len);
    buf = buf.from(n.value());
  }
  if (buf.len != 0) return Err{Error::from_static_message(messages::FAILED_TO_FILL_WHOLE_BUFFER)};
  return {};
}

Result<void> default_read_buf_exact(DynRead r, BorrowedCursor cursor) {
  while (cursor.capacity() > 0) {
    usize before = cursor.written();
    auto res = r.read_buf(cursor.reborrow());
    if (res.is_err()) {
      if (res.error().is_interrupted()) continue;
      return res;
    }
    if (cursor.written() == before)
      return Err{Error::from_static_message(messages::FAILED_TO_FILL_WHOLE_BUFFER)};
  }
  return {};
}

namespace {

constexpr usize PROBE_SIZE = 32;
constexpr usize DEFAULT_BUF_SIZE = 8192;
constexpr usize READ_LIMIT = 0x7FFF'FFFF'FFFF'FFFF;

// A read into a small stack buffer, so that empty input and exactly sized
// vectors never cause the vector to grow. The bytes are consumed from the
// reader once read, so growing the vector here cannot be allowed to fail
// softly: it is the ordinary infallible growth.
Result<usize> small_probe_read(DynRead r, vec::Vec<u8>& buf) {
  u8 probe[PROBE_SIZE];
  for (;;) {
    auto n = r.read(MutBytes(probe, PROBE_SIZE));
    if (n.is_err()) {
      if (n.error().is_interrupted()) continue;
      return n;
    }
    usize k = n.value();
    if (k > PROBE_SIZE) more_than_asked(k, PROBE_SIZE);
    buf.extend_from_slice(Slice<const u8>(probe, k));
    return k;
  }
}

}  // namespace

Result<usize> default_read_to_end(DynRead r, vec::Vec<u8>& buf, Option<usize> size_hint) {
  const usize start_len = buf.len();
  const usize start_cap = buf.capacity();

  usize max_read_size = DEFAULT_BUF_SIZE;
  if (size_hint) {
    usize with_slack;
    if (!__builtin_add_overflow(*size_hint, usize(1024), &with_slack)) {
      usize rounded;
      usize rem = with_slack % DEFAULT_BUF_SIZE;
      if (rem == 0)
        rounded = with_slack;
      else if (__builtin_add_overflow(with_slack, DEFAULT_BUF_SIZE - rem, &rounded))
        rounded = DEFAULT_BUF_SIZE;
      max_read_size = rounded;
    }
  }

  if ((!size_hint || *size_hint == 0) && buf.capacity() - buf.len() < PROBE_SIZE) {
    auto n = small_probe_read(r, buf);
    if (n.is_err()) return n;
    if (n.value() == 0) return usize(0);
  }

  // Bytes of the spare capacity known to be initialised by earlier rounds,
  // so that a reader's default read_buf never zeroes them twice.
  usize initialized = 0;
  for (;;) {
    if (buf.len() == buf.capacity() && buf.capacity() == start_cap) {
      auto n = small_probe_read(r, buf);
      if (n.is_err()) return n;
      if (n.value() == 0) return buf.len() - start_len;
    }
    if (buf.len() == buf.capacity()) {
      // At least double, at least 32 more bytes.
      auto g = buf.buf.try_reserve(buf.len(), PROBE_SIZE, vec::Vec<u8>::ELEM);
      if (g.is_err()) return Err{Error::from_kind(ErrorKind::OutOfMemory)};
    }

    usize spare = buf.capacity() - buf.len();
    usize want = spare < max_read_size ? spare : max_read_size;
    if (want > READ_LIMIT) want = READ_LIMIT;
    BorrowedBuf rb = BorrowedBuf::uninit(buf.data() + buf.len(), want);
    rb.set_init(initialized < want ? initialized : want);
    for (;;) {
      auto res = r.read_buf(rb.unfilled());
      if (res.is_ok()) break;
      if (res.error().is_interrupted()) continue;
      return Err{res.take_error()};
    }
    usize n = rb.len();
    initialized = rb.init_len() - n;
    buf.set_len(buf.len() + n);
    if (n == 0) return buf.len() - start_len;

    if (!size_hint) max_read_size = SIZE_MAX;
  }
}

}  // namespace orva::io

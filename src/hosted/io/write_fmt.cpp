// Formatting into a byte writer. The engine only knows that a sink failed;
// the adapter keeps the I/O error that made it fail, so the caller gets the
// real cause instead of a bare formatting failure.
#include <orva/io/impls.hpp>
#include <orva/io/write.hpp>

namespace orva::io {

namespace {

struct Adapter {
  DynWrite inner;
  Result<void> error;

  fmt::Result write_str(Str s) {
    auto r = inner.write_all(s.bytes());
    if (r.is_ok()) return fmt::RESULT_OK;
    error = std::move(r);  // destroys an error stored before
    return fmt::RESULT_ERR;
  }
};

ORVA_NORETURN ORVA_COLD void formatter_failed_alone() {
  panicking::panic(
      "a formatting trait implementation returned an error when the underlying stream did not",
      ORVA_LOCATION());
}

// A growable vector never refuses bytes.
struct VecAdapter {
  vec::Vec<u8>* v;
  fmt::Result write_str(Str s) {
    v->extend_from_slice(Slice<const u8>(reinterpret_cast<const u8*>(s.ptr), s.len));
    return fmt::RESULT_OK;
  }
};

// A fixed range takes what fits and records the shortfall.
struct CursorAdapter {
  Cursor* c;
  Result<void> error;
  fmt::Result write_str(Str s) {
    usize n = c->write_clamped(s.bytes());
    if (n == s.len) return fmt::RESULT_OK;
    error = Err{Error::from_static_message(messages::FAILED_TO_WRITE_WHOLE_BUFFER)};
    return fmt::RESULT_ERR;
  }
};

}  // namespace

Result<void> default_write_fmt(DynWrite w, fmt::Arguments args) {
  Adapter a{w, {}};
  if (fmt::write(fmt::Write::of(a), args).is_ok()) return {};
  if (a.error.is_err()) return std::move(a.error);
  formatter_failed_alone();
}

Result<void> write_fmt_to_vec(vec::Vec<u8>& v, fmt::Arguments args) {
  VecAdapter a{&v};
  if (fmt::write(fmt::Write::of(a), args).is_ok()) return {};
  formatter_failed_alone();
}

usize Cursor::write_clamped(Bytes b) {
  usize at = pos < buf.len ? static_cast<usize>(pos) : buf.len;
  usize room = buf.len - at;
  usize n = b.len < room ? b.len : room;
  __builtin_memcpy(buf.ptr + at, b.ptr, n);
  pos = at + n;
  return n;
}

Result<void> Cursor::write_fmt(fmt::Arguments args) {
  CursorAdapter a{this, {}};
  if (fmt::write(fmt::Write::of(a), args).is_ok()) return {};
  if (a.error.is_err()) return std::move(a.error);
  formatter_failed_alone();
}

}  // namespace orva::io

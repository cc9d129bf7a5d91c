#include <orva/str/lossy.hpp>
#include <orva/str/validations.hpp>

namespace orva::str::lossy {

// The validator stops at the first bad sequence with exactly the bytes the
// chunk must report: the lead and the continuations accepted before the
// failing byte, or everything left when the input ends inside a sequence.
Option<Utf8Chunk> Utf8Chunks::next() {
  if (source.len == 0) return None;
  auto r = validations::run_utf8_validation(source);
  if (r.is_ok()) {
    Utf8Chunk c{Str::from_utf8_unchecked(source), Bytes(source.ptr + source.len, 0)};
    source = Bytes(source.ptr + source.len, 0);
    return c;
  }
  const Utf8Error& e = r.error();
  usize valid = e.valid_prefix_len;
  usize bad = e.invalid_len ? *e.invalid_len : source.len - valid;
  Utf8Chunk c{Str::from_utf8_unchecked(source.first(valid)), source.sub(valid, valid + bad)};
  source = source.from(valid + bad);
  return c;
}

}  // namespace orva::str::lossy

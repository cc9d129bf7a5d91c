#include <orva/io/buffered.hpp>

namespace orva::io {

Result<usize> buffered_read_to_end(bufreader::buffer::Buffer& buf, DynRead inner,
                                   vec::Vec<u8>& out) {
  Bytes pending = buf.buffer();
  if (out.buf.try_reserve(out.len(), pending.len, vec::Vec<u8>::ELEM).is_err())
    return Err{Error::from_kind(ErrorKind::OutOfMemory)};
  out.extend_from_slice(Slice<const u8>(pending.ptr, pending.len));
  buf.discard_buffer();
  Result<usize> rest = inner.read_to_end(out);
  if (rest.is_err()) return rest;
  return pending.len + rest.value();
}

Result<usize> buffered_read_to_string(DynRead self, string::String& out) {
  if (out.is_empty()) return default_read_to_string(self, out);
  // Appending to text already there: validate the new bytes on their own and
  // append them only when they are UTF-8.
  vec::Vec<u8> tmp;
  Result<usize> r = self.read_to_end(tmp);
  if (r.is_err()) return r;
  Bytes got(tmp.data(), tmp.len());
  if (str::validations::run_utf8_validation(got).is_err())
    return Err{Error::from_static_message(messages::INVALID_UTF8)};
  out.push_str(Str::from_utf8_unchecked(got));
  return r.value();
}

}  // namespace orva::io

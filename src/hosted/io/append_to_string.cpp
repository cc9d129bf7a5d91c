// Text reads append raw bytes first and validate only what was appended, so
// text already in the string is never scanned again. The guard puts the
// length back unless the new bytes proved valid, also while a panic unwinds.
#include <orva/io/buf_read.hpp>
#include <orva/io/read.hpp>
#include <orva/str/validations.hpp>
#include <orva/string.hpp>

namespace orva::io {

namespace {

struct Guard {
  vec::Vec<u8>* buf;
  usize len;
  ~Guard() { buf->set_len(len); }
};

template <typename F>
Result<usize> append_to_string(string::String& s, F&& read_bytes) {
  Guard g{&s.as_mut_vec(), s.len()};
  Result<usize> ret = read_bytes(*g.buf);
  Bytes appended(g.buf->data() + g.len, g.buf->len() - g.len);
  if (str::validations::run_utf8_validation(appended).is_err()) {
    if (ret.is_err()) return ret;
    return Err{Error::from_static_message(messages::INVALID_UTF8)};
  }
  g.len = g.buf->len();
  return ret;
}

}  // namespace

Result<usize> default_read_to_string(DynRead r, string::String& buf) {
  return append_to_string(buf, [&](vec::Vec<u8>& v) { return r.read_to_end(v); });
}

Result<usize> default_read_line(DynBufRead r, string::String& buf) {
  return append_to_string(buf, [&](vec::Vec<u8>& v) { return r.read_until(u8('\n'), v); });
}

}  // namespace orva::io

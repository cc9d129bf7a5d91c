// Display of the ASCII escape of a byte slice: printable runs go out whole.
#include <orva/slice/escape_ascii.hpp>

namespace orva::fmt {

Result Display<slice::ascii::EscapeAscii>::fmt(const slice::ascii::EscapeAscii& e, Formatter& f) {
  if (f.write_str(e.front.as_ascii()).is_err()) return RESULT_ERR;
  const Bytes rest = e.rest;
  // Start of the printable bytes not yet written. For `ab`, a newline and `c`, the loop writes
  // `ab` at i = 2, then the escape, and sets run to 3; the write after the loop sends `c`.
  usize run = 0;
  for (usize i = 0; i < rest.len; ++i) {
    const u8 b = rest.ptr[i];
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\'' && b != '\\') continue;
    // Has length 0 when the previous byte was escaped too.
    if (f.write_str(Str(reinterpret_cast<const char*>(rest.ptr) + run, i - run)).is_err())
      return RESULT_ERR;
    if (f.write_str(escape::escape_ascii(b).as_ascii()).is_err()) return RESULT_ERR;
    run = i + 1;
  }
  if (f.write_str(Str(reinterpret_cast<const char*>(rest.ptr) + run, rest.len - run)).is_err())
    return RESULT_ERR;
  return f.write_str(e.back.as_ascii());
}

}  // namespace orva::fmt

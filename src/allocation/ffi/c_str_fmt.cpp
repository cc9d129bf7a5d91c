/*
 * Prints C strings and the errors of their conversions. Errors that carry a position go through
 * one helper that writes the text and then the number, while the others are a fixed text. The
 * debug forms quote and escape a string's bytes, or show an error's fields as a tuple. A failed
 * write stops the output and is returned.
 */
#include <orva/ffi/c_str.hpp>
#include <orva/fmt/num.hpp>

namespace orva::fmt {

namespace {
// The digits are produced in a local buffer, so nothing is allocated while an error is being
// reported.
Result text_then_number(Formatter& f, Str text, usize n) {
  if (f.write_str(text).is_err()) return RESULT_ERR;
  num::DecimalBuffer buf;
  return f.write_str(num::format_into(static_cast<u64>(n), buf));
}
}  // namespace

Result Display<ffi::c_str::NulError>::fmt(const ffi::c_str::NulError& e, Formatter& f) {
  return text_then_number(f, ffi::c_str::NulError::DISPLAY_PREFIX, e.nul_position());
}

Result Display<ffi::c_str::FromVecWithNulError>::fmt(const ffi::c_str::FromVecWithNulError& e,
                                                     Formatter& f) {
  // Only an interior nul has a position worth printing; for a missing terminator the constructors
  // just store 0.
  if (e.kind() == ffi::c_str::FromVecWithNulError::Kind::InteriorNul)
    return text_then_number(f, "data provided contains an interior nul byte at pos ", e.position());
  return f.write_str("data provided is not nul terminated");
}

Result Display<ffi::c_str::FromBytesWithNulError>::fmt(const ffi::c_str::FromBytesWithNulError& e,
                                                       Formatter& f) {
  // Same split as above, but this text says "byte position" where the other says "pos".
  if (e.kind == ffi::c_str::FromBytesWithNulError::Kind::InteriorNul)
    return text_then_number(f, "data provided contains an interior nul byte at byte position ",
                            e.position);
  return f.write_str("data provided is not nul terminated");
}

Result Display<ffi::c_str::FromBytesUntilNulError>::fmt(const ffi::c_str::FromBytesUntilNulError&,
                                                        Formatter& f) {
  return f.write_str("data provided does not contain a nul");
}

Result Display<ffi::c_str::IntoStringError>::fmt(const ffi::c_str::IntoStringError&, Formatter& f) {
  return f.write_str(ffi::c_str::IntoStringError::DISPLAY);
}

}  // namespace orva::fmt

#include <orva/fmt/builders.hpp>
#include <orva/io/io_slice.hpp>

namespace orva::fmt {

Result Debug<ffi::c_str::CStr>::fmt(const ffi::c_str::CStr& v, Formatter& f) {
  if (f.write_char('"').is_err()) return RESULT_ERR;
  Bytes b = v.to_bytes();
  // Escaping byte by byte means the content need not be valid UTF-8.
  for (usize i = 0; i < b.len; ++i)
    if (f.write_str(ascii::escape_default(b[i]).as_str()).is_err()) return RESULT_ERR;
  return f.write_char('"');
}

Result Debug<ffi::c_str::NulError>::fmt(const ffi::c_str::NulError& v, Formatter& f) {
  // The position comes first, then the rejected bytes, whose entry at that position is the nul.
  u64 pos = v.nul_position();
  ByteList bytes{v.as_bytes()};
  return f.debug_tuple("NulError").field(DynDebug::of(pos)).field(DynDebug::of(bytes)).finish();
}

}  // namespace orva::fmt

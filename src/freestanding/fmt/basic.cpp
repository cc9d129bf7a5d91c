// Display and debug of the basic types that are not numbers.
#include <orva/char/encode.hpp>
#include <orva/fmt.hpp>
#include <orva/fmt/num.hpp>

namespace orva::fmt {

Result Display<Str>::fmt(const Str& s, Formatter& f) { return f.pad(s); }

Result Display<bool>::fmt(const bool& b, Formatter& f) {
  return f.pad(b ? Str("true") : Str("false"));
}
Result Debug<bool>::fmt(const bool& b, Formatter& f) { return Display<bool>::fmt(b, f); }

Result Display<char32_t>::fmt(const char32_t& c, Formatter& f) {
  if (!f.has_width() && !f.has_precision()) return f.buf.write_char(static_cast<u32>(c));
  u8 b[4];
  usize n = char_::encode_utf8_raw_unchecked(static_cast<u32>(c), b);
  return f.pad(Str(reinterpret_cast<const char*>(b), n));
}

Result Display<Error>::fmt(const Error&, Formatter& f) {
  return f.pad(Str("an error occurred when formatting an argument"));
}
Result Debug<Error>::fmt(const Error&, Formatter& f) { return f.buf.write_str(Str("Error")); }

// A nested request renders into the same sink; this placeholder's options do
// not apply to it.
Result Display<Arguments>::fmt(const Arguments& a, Formatter& f) { return fmt::write(f.buf, a); }
Result Debug<Arguments>::fmt(const Arguments& a, Formatter& f) { return fmt::write(f.buf, a); }

Result Debug<ops::RangeFull>::fmt(const ops::RangeFull&, Formatter& f) {
  return f.buf.write_str(Str(".."));
}

Result Debug<ops::Range<usize>>::fmt(const ops::Range<usize>& r, Formatter& f) {
  if (Debug<usize>::fmt(r.start, f).is_err()) return RESULT_ERR;
  if (f.buf.write_str(Str("..")).is_err()) return RESULT_ERR;
  return Debug<usize>::fmt(r.end, f);
}

}  // namespace orva::fmt

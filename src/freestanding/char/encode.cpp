/*
 * Encodes one code point into a caller's buffer as UTF-8 or UTF-16 and returns the part that was
 * filled. The needed length is worked out and compared with the buffer first, so the unchecked
 * encoders run only when there is room. A short buffer goes to a panic that names both sizes.
 */
#include <orva/char/encode.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panicking/panic.hpp>

namespace orva::char_ {

Slice<u8> encode_utf8_raw(u32 code, Slice<u8> dst) {
  usize n = len_utf8(code);
  if (ORVA_UNLIKELY(dst.len < n)) encode_utf8_panic(code, n, dst.len);
  encode_utf8_raw_unchecked(code, dst.ptr);
  return dst.first(n);
}

Slice<u16> encode_utf16_raw(u32 code, Slice<u16> dst) {
  usize n = len_utf16(code);
  if (ORVA_UNLIKELY(dst.len < n)) encode_utf16_panic(code, n, dst.len);
  encode_utf16_raw_unchecked(code, dst.ptr);
  return dst.first(n);
}

// The message wants the length before the code, so the arguments are passed in a different order
// from the parameters. Padding to four digits shows 0x41 as U+0041.
void encode_utf8_panic(u32 code, usize len, usize dst_len) {
  panicking::panic_fmt(
      fmt::format_args<"encode_utf8: need {} bytes to encode U+{:04X} but buffer has just {}">(
          len, code, dst_len),
      ORVA_LOCATION());
}

void encode_utf16_panic(u32 code, usize len, usize dst_len) {
  panicking::panic_fmt(
      fmt::format_args<"encode_utf16: need {} units to encode U+{:04X} but buffer has just {}">(
          len, code, dst_len),
      ORVA_LOCATION());
}

}  // namespace orva::char_

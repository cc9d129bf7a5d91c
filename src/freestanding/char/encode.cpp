#include <orva/char/encode.hpp>
#include <orva/panicking.hpp>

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

}  // namespace orva::char_

#include "freestanding/str/message.hpp"

namespace orva::char_ {

void encode_utf8_panic(u32 code, usize len, usize dst_len) {
  str::message::MessageBuf m;
  m.text("encode_utf8: need ").dec(len).text(" bytes to encode U+").hex_upper(code, 4).text(" but buffer has just ").dec(dst_len);
  m.panic(ORVA_LOCATION());
}

void encode_utf16_panic(u32 code, usize len, usize dst_len) {
  str::message::MessageBuf m;
  m.text("encode_utf16: need ").dec(len).text(" units to encode U+").hex_upper(code, 4).text(" but buffer has just ").dec(dst_len);
  m.panic(ORVA_LOCATION());
}

}  // namespace orva::char_

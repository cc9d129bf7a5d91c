// A fixed text buffer used as a formatting sink: the address formatters
// render into one when padding is requested, so that the padding applies to
// the whole text rather than to each piece.
// Layer: freestanding
#pragma once

#include <orva/char/encode.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/str.hpp>

namespace orva::net::display_buffer {

template <usize N>
struct DisplayBuffer {
  u8 buf[N];
  usize len = 0;

  // A text that does not fit in full is refused and nothing of it is kept.
  fmt::Result write_str(Str s) {
    if (s.len > N - len) return fmt::RESULT_ERR;
    __builtin_memcpy(buf + len, s.ptr, s.len);
    len += s.len;
    return fmt::RESULT_OK;
  }
  fmt::Result write_char(u32 c) {
    u8 b[4];
    const usize n = char_::encode_utf8_raw_unchecked(c, b);
    return write_str(Str(reinterpret_cast<const char*>(b), n));
  }
  Str as_str() const { return Str(reinterpret_cast<const char*>(buf), len); }
};

}  // namespace orva::net::display_buffer

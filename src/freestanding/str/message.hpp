// A fixed stack buffer for building short panic messages with numbers in
// them, for the reports that must not allocate.
#pragma once

#include <orva/config.hpp>
#include <orva/support/str.hpp>

namespace orva::str::message {

struct MessageBuf {
  char buf[256];
  usize len = 0;

  MessageBuf& text(Str s) {
    for (usize i = 0; i < s.len && len < sizeof buf; ++i) buf[len++] = s.ptr[i];
    return *this;
  }
  MessageBuf& dec(u64 v) {
    char d[20];
    usize n = 0;
    do {
      d[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0 && len < sizeof buf) buf[len++] = d[--n];
    return *this;
  }
  // Upper-case hexadecimal, at least `min_digits` digits.
  MessageBuf& hex_upper(u64 v, usize min_digits) {
    char d[16];
    usize n = 0;
    do {
      d[n++] = "0123456789ABCDEF"[v & 15];
      v >>= 4;
    } while (v != 0);
    while (n < min_digits) d[n++] = '0';
    while (n > 0 && len < sizeof buf) buf[len++] = d[--n];
    return *this;
  }
  Str str() const { return Str(buf, len); }
};

}  // namespace orva::str::message

// Short panic messages with numbers in them, built without allocating.
//
// A panic with a plain text keeps the text itself as its payload, so the
// text must outlive the unwinding: the message is moved into a per-thread
// buffer before the panic starts. Stands in for formatted panics
// (panic_fmt with a template request) until those exist.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking.hpp>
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
  // As a text sink: what does not fit is cut off.
  fmt::Result write_str(Str s) {
    text(s);
    return fmt::kOk;
  }

  ORVA_NORETURN ORVA_NOINLINE void panic(const panic::Location& loc) const {
    static thread_local char stable[sizeof buf];
    __builtin_memcpy(stable, buf, len);
    panicking::panic(Str(stable, len), loc);
  }
};

}  // namespace orva::str::message

// Text sinks for tests and benchmarks: one that collects into a string
// (optionally refusing from the n-th call on, or past a byte budget), one
// that fills a fixed buffer without allocating, and helpers that render
// through the public entry points.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <orva/char/encode.hpp>
#include <orva/fmt.hpp>

namespace orva_test {

struct StringSink {
  std::string out;
  int calls = 0;
  int fail_at = -1;  // the call number (0-based) from which every call fails
  int chars = 0;     // write_char calls seen
  // Bytes accepted in all; a write that would go beyond fails.
  std::size_t byte_limit = SIZE_MAX;

  orva::fmt::Result write_str(orva::Str s) {
    if ((fail_at >= 0 && calls >= fail_at) || s.len > byte_limit - out.size()) {
      ++calls;
      return orva::fmt::RESULT_ERR;
    }
    ++calls;
    out.append(s.ptr, s.len);
    return orva::fmt::RESULT_OK;
  }
  orva::fmt::Result write_char(orva::u32 c) {
    ++chars;
    orva::u8 b[4];
    orva::usize n = orva::char_::encode_utf8_raw_unchecked(c, b);
    return write_str(orva::Str(reinterpret_cast<const char*>(b), n));
  }
};

// A fixed buffer of N bytes, for timed loops that must not allocate; text
// beyond N fails the write.
template <std::size_t N>
struct BufferSink {
  char buf[N];
  std::size_t len = 0;
  orva::fmt::Result write_str(orva::Str s) {
    if (s.len > N - len) return orva::fmt::RESULT_ERR;
    std::memcpy(buf + len, s.ptr, s.len);
    len += s.len;
    return orva::fmt::RESULT_OK;
  }
  orva::Str text() const { return orva::Str(buf, len); }
  void clear() { len = 0; }
};

// Renders a request into a fresh string; `ok` receives the result.
inline std::string render(orva::fmt::Arguments a, bool* ok = nullptr) {
  StringSink s;
  orva::fmt::Result r = orva::fmt::write(orva::fmt::Write::of(s), a);
  if (ok) *ok = r.is_ok();
  return s.out;
}

// Runs one formatting function under explicit options.
template <typename F>
std::string with_options(orva::u32 flags, orva::u16 width, orva::u16 precision, F&& fn) {
  StringSink s;
  orva::fmt::Formatter f(orva::fmt::Write::of(s),
                         orva::fmt::FormattingOptions{flags, width, precision});
  orva::fmt::Result r = fn(f);
  if (r.is_err()) return "<error>";
  return s.out;
}

// The Display (Debug) form of one value under default options.
template <typename T>
std::string display(const T& v) {
  StringSink s;
  orva::fmt::Formatter f(orva::fmt::Write::of(s));
  if (orva::fmt::Display<T>::fmt(v, f).is_err()) return "<error>";
  return s.out;
}
template <typename T>
std::string debug(const T& v) {
  StringSink s;
  orva::fmt::Formatter f(orva::fmt::Write::of(s));
  if (orva::fmt::Debug<T>::fmt(v, f).is_err()) return "<error>";
  return s.out;
}

}  // namespace orva_test

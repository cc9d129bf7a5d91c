// Test sinks: one that collects text (optionally refusing from the n-th
// call on), and helpers that render through public entry points.
#pragma once

#include <string>

#include <orva/fmt.hpp>

namespace orva_test {

struct StringSink {
  std::string out;
  int calls = 0;
  int fail_at = -1;  // the call number (0-based) from which every call fails
  int chars = 0;     // write_char calls seen

  orva::fmt::Result write_str(orva::Str s) {
    if (fail_at >= 0 && calls >= fail_at) {
      ++calls;
      return orva::fmt::kErr;
    }
    ++calls;
    out.append(s.ptr, s.len);
    return orva::fmt::kOk;
  }
  orva::fmt::Result write_char(orva::u32 c) {
    ++chars;
    orva::u8 b[4];
    orva::usize n = orva::char_::encode_utf8_raw_unchecked(c, b);
    return write_str(orva::Str(reinterpret_cast<const char*>(b), n));
  }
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

}  // namespace orva_test

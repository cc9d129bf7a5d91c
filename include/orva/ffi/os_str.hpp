// OS strings: arbitrary bytes, as Linux file names, arguments and
// environment values are. They become text only on request, strictly (valid
// UTF-8 only) or lossily (invalid sequences shown as U+FFFD).
#pragma once

#include <utility>

#include <orva/borrow.hpp>
#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/string.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>
#include <orva/sys/os_str/bytes.hpp>
#include <orva/vec.hpp>

namespace orva::ffi::os_str {
using OsStr = sys::os_str::bytes::Slice;
using OsString = sys::os_str::bytes::Buf;

// The display() wrapper: renders the string lossily.
struct Display {
  OsStr s;
};
inline Display display(OsStr s) { return Display{s}; }
}  // namespace orva::ffi::os_str

namespace orva::ffi {
using os_str::OsStr;
using os_str::OsString;
}  // namespace orva::ffi

namespace orva::fmt {
// Lossy text (U+FFFD for invalid sequences) under the formatter's padding.
template <>
struct Display<ffi::OsStr> {
  ORVA_EXPORT static Result fmt(const ffi::OsStr& s, Formatter& f);
};
// Quoted; valid text escaped as text is, each invalid byte as \xNN.
template <>
struct Debug<ffi::OsStr> {
  ORVA_EXPORT static Result fmt(const ffi::OsStr& s, Formatter& f);
};
template <>
struct Debug<ffi::OsString> {
  static Result fmt(const ffi::OsString& s, Formatter& f) {
    return Debug<ffi::OsStr>::fmt(s.as_slice(), f);
  }
};
template <>
struct Display<ffi::OsString> {
  static Result fmt(const ffi::OsString& s, Formatter& f) {
    return Display<ffi::OsStr>::fmt(s.as_slice(), f);
  }
};
template <>
struct Display<ffi::os_str::Display> {
  static Result fmt(const ffi::os_str::Display& d, Formatter& f) {
    return Display<ffi::OsStr>::fmt(d.s, f);
  }
};
}  // namespace orva::fmt

// Shorthands over the small C string helper for the by-path operations.
#pragma once

#include <orva/io/error.hpp>
#include <orva/path.hpp>
#include <orva/sys/helpers/small_c_string.hpp>

#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::sys::fs::unix {

// f(const char*) with the path NUL-terminated.
template <typename F>
auto with_path(orva::path::Path p, F&& f) {
  return helpers::small_c_string::run_path_with_cstr(
      p.as_bytes(), [&](const orva::ffi::CStr& c) { return f(c.as_ptr()); });
}

// f(const char*, const char*) with both paths NUL-terminated.
template <typename F>
auto with_paths(orva::path::Path a, orva::path::Path b, F&& f) {
  return with_path(
      a, [&](const char* x) { return with_path(b, [&](const char* y) { return f(x, y); }); });
}

// -1 is the OS error, anything else success.
inline orva::io::Result<void> check(int r) {
  if (r == -1) return Err{orva::io::Error::last_os_error()};
  return {};
}

}  // namespace orva::sys::fs::unix

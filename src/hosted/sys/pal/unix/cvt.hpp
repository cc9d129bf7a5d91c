// The three ways a system call's result becomes a value or an orva::io::Error.
// errno is read by the first statement after the call, before anything else
// can overwrite it.
#pragma once

#include <type_traits>

#include <orva/io/error.hpp>

namespace orva::sys::pal::unix {

// Plain check: -1 is the calling thread's errno, anything else the value.
template <typename T>
ORVA_INLINE orva::io::Result<T> cvt(T r) {
  static_assert(std::is_signed_v<T>);
  if (r == -1) return Err{orva::io::Error::last_os_error()};
  return r;
}

// Retrying check: the call is repeated while it fails with EINTR.
template <typename F>
ORVA_INLINE auto cvt_r(F&& f) -> orva::io::Result<decltype(f())> {
  for (;;) {
    auto r = cvt(f());
    if (r.is_ok() || !r.error().is_interrupted()) return r;
  }
}

// Calls that return an error number instead of setting errno.
ORVA_INLINE orva::io::Result<void> cvt_nz(int r) {
  if (r != 0) return Err{orva::io::Error::from_raw_os_error(r)};
  return {};
}

}  // namespace orva::sys::pal::unix

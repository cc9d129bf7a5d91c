// Runs an action with a NUL-terminated copy of a path or name. Names below
// MAX_STACK_ALLOCATION bytes are copied into a stack buffer, so the common
// case reaches the kernel without touching the heap; longer ones get an
// owned C string for the duration of the action. An interior NUL is
// rejected before the action runs.
#pragma once

#include <type_traits>
#include <utility>

#include <orva/config.hpp>
#include <orva/ffi/c_str.hpp>
#include <orva/io/error.hpp>
#include <orva/support/option.hpp>

namespace orva::sys::helpers::small_c_string {

inline constexpr usize MAX_STACK_ALLOCATION = 384;

using Action = void (*)(void* ctx, const ffi::CStr& s);

// The heap path: one allocation of len + 1 bytes, zeroed and freed after
// the action. Fails only for an interior NUL.
ORVA_EXPORT orva::io::Result<void> run_with_cstr_allocating(Bytes bytes, void* ctx, Action action);

inline orva::io::Error nul_error() {
  return orva::io::Error::from_static_message(orva::io::messages::FILE_NAME_NUL);
}

// f(const CStr&) returns orva::io::Result<T>; its result is passed through.
template <typename F>
ORVA_INLINE auto run_with_cstr(Bytes bytes, F&& f)
    -> decltype(f(std::declval<const ffi::CStr&>())) {
  using R = decltype(f(std::declval<const ffi::CStr&>()));
  if (bytes.len >= MAX_STACK_ALLOCATION) {
    struct Ctx {
      F* f;
      Option<R> out;
    } ctx{&f, None};
    auto r = run_with_cstr_allocating(bytes, &ctx, [](void* c, const ffi::CStr& s) {
      auto* x = static_cast<Ctx*>(c);
      x->out = (*x->f)(s);
    });
    if (r.is_err()) return Err{r.take_error()};
    return ctx.out.take();
  }
  alignas(8) u8 buf[MAX_STACK_ALLOCATION];
  __builtin_memcpy(buf, bytes.ptr, bytes.len);
  buf[bytes.len] = 0;
  auto s = ffi::CStr::from_bytes_with_nul(Bytes(buf, bytes.len + 1));
  if (s.is_err()) return Err{nul_error()};
  return f(s.value());
}

// The same for a path given as an OS-string's bytes.
template <typename F>
ORVA_INLINE auto run_path_with_cstr(Bytes path, F&& f) {
  return run_with_cstr(path, std::forward<F>(f));
}

}  // namespace orva::sys::helpers::small_c_string

namespace orva::ffi::c_str {
// An I/O error for a rejected C string: the static "data provided contains
// a nul byte" (InvalidInput); the rejected bytes are freed.
inline orva::io::Error into_io_error(NulError&& e) {
  NulError dropped = std::move(e);
  return orva::io::Error::from_static_message(io::messages::DATA_CONTAINS_NUL);
}
}  // namespace orva::ffi::c_str

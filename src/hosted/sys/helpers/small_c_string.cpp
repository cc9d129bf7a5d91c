/*
 * Runs an action on an allocated NUL-terminated copy of the bytes, which lasts only until the
 * action has returned.
 */
#include <orva/sys/helpers/small_c_string.hpp>

namespace orva::sys::helpers::small_c_string {

orva::io::Result<void> run_with_cstr_allocating(Bytes bytes, void* ctx, Action action) {
  auto s = ffi::CString::new_(bytes);
  if (s.is_err()) return Err{nul_error()};  // the NulError frees the copy
  action(ctx, s.value().as_c_str());
  return {};
}

}  // namespace orva::sys::helpers::small_c_string

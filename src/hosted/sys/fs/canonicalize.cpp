/*
 * Resolves a path to its absolute form, with symbolic links and dot components removed, through
 * the C library; every component must exist, or the OS error is returned.
 */
#include <stdlib.h>
#include <string.h>

#include <orva/sys/fs/unix.hpp>
#include <orva/sys/helpers/small_c_string.hpp>
#include <orva/vec.hpp>

namespace orva::sys::fs::unix {

orva::io::Result<orva::path::PathBuf> canonicalize(orva::path::Path p) {
  return helpers::small_c_string::run_path_with_cstr(
      p.as_bytes(), [](const orva::ffi::CStr& c) -> orva::io::Result<orva::path::PathBuf> {
        // With a null second argument realpath allocates the result itself, so no length limit has
        // to be guessed here.
        char* r = ::realpath(reinterpret_cast<const char*>(c.as_ptr()), nullptr);
        if (!r) return Err{orva::io::Error::last_os_error()};
        // The C library's buffer is copied into our own and given back.
        vec::Vec<u8> buf = vec::Vec<u8>::from_slice(
            Slice<const u8>(reinterpret_cast<const u8*>(r), ::strlen(r)));
        ::free(r);
        return orva::path::PathBuf(orva::ffi::OsString(static_cast<vec::Vec<u8>&&>(buf)));
      });
}

}  // namespace orva::sys::fs::unix

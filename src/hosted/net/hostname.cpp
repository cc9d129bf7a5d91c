/*
 * Asks the system for the host name and returns it as an OS string without its NUL. It starts from
 * the system's stated limit and doubles the buffer until the name is shorter than the buffer, the
 * proof that nothing was cut off.
 */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <orva/net/hostname.hpp>
#include <orva/vec.hpp>

namespace orva::net::hostname {

namespace {

io::Error out_of_memory() { return io::Error::from_kind(io::ErrorKind::OutOfMemory); }

}  // namespace

io::Result<ffi::OsString> hostname() {
  long max = ::sysconf(_SC_HOST_NAME_MAX);
  // sysconf gives -1 when it has no limit to report; otherwise one byte is added for the NUL, so a
  // limit of 64 gives 65.
  usize size = max == -1 ? 256 : static_cast<usize>(max) + 1;
  vec::Vec<u8> buf;
  if (buf.buf.try_reserve_exact(0, size, vec::Vec<u8>::ELEM).is_err()) return Err{out_of_memory()};
  for (;;) {
    if (::gethostname(reinterpret_cast<char*>(buf.data()), size) == 0) {
      // POSIX leaves a truncated name without its NUL, so a name that fills
      // the whole buffer may have been cut short.
      usize n = ::strnlen(reinterpret_cast<const char*>(buf.data()), size);
      if (n < size) {
        buf.set_len(n);
        return ffi::OsString::from_encoded_bytes_unchecked(std::move(buf));
      }
    } else {
      io::Error e = io::Error::last_os_error();
      i32 code = e.raw_os_error().value_or(0);
      // Both codes can mean that the buffer was too small, so they lead to growth.
      if (code != ENAMETOOLONG && code != EINVAL) return Err{std::move(e)};
    }
    usize grown = size < 4 ? 8 : size * 2;
    if (grown < size) return Err{out_of_memory()};
    if (buf.buf.try_reserve_exact(0, grown, vec::Vec<u8>::ELEM).is_err())
      return Err{out_of_memory()};
    size = grown;
  }
}

}  // namespace orva::net::hostname

// The C library's message for an error number.
#include <string.h>

#include <orva/sys/pal/unix/os.hpp>
#include <orva/io/error.hpp>
#include <orva/borrow.hpp>
#include <orva/panicking.hpp>

// The XSI variant: fills the buffer and returns 0 or an error number, where
// the GNU strerror_r that _GNU_SOURCE selects may return a static string.
extern "C" int __xpg_strerror_r(int errnum, char* buf, size_t buflen);

namespace orva::sys::pal::unix::os {

string::String error_string(i32 code) {
  char buf[128] = {};
  // A positive result (unknown number, short buffer) still leaves glibc's own
  // text in the buffer; only a negative one is a failure.
  if (__xpg_strerror_r(code, buf, sizeof buf) < 0)
    panicking::panic("strerror_r failure", ORVA_LOCATION());
  return string::String::from_cow(string::String::from_utf8_lossy(Bytes(buf, ::strlen(buf))));
}

}  // namespace orva::sys::pal::unix::os

#include "hosted/rt/fatal.hpp"

#include <cerrno>
#include <climits>
#include <unistd.h>

#include <orva/process.hpp>

namespace orva::rt {

void raw_stderr_write(Str s) {
  const char* p = s.ptr;
  usize n = s.len;
  while (n > 0) {
    ssize_t w = ::write(2, p, n > static_cast<usize>(SSIZE_MAX) ? static_cast<usize>(SSIZE_MAX) : n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (w == 0) return;
    p += w;
    n -= static_cast<usize>(w);
  }
}

void raw_stderr_write_u64(u64 v) {
  char buf[20];
  usize i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  raw_stderr_write(Str(buf + i, sizeof buf - i));
}

void report_fatal_and_abort(Str message) {
  raw_stderr_write("fatal runtime error: ");
  raw_stderr_write(message);
  raw_stderr_write(", aborting\n");
  process::abort();
}

}  // namespace orva::rt

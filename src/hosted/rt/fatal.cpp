#include "hosted/rt/fatal.hpp"

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/process.hpp>

namespace orva::rt {

// Through the raw standard-error writer: no lock, no buffer, no allocation,
// and a closed descriptor 2 counts as success.
void raw_stderr_write(Str s) { (void)io::stdio::StderrRaw{}.write_all(s.bytes()); }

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
  (void)io::stdio::StderrRaw{}.write_fmt(
      ORVA_FORMAT_ARGS("fatal runtime error: {}, aborting\n", message));
  process::abort();
}

}  // namespace orva::rt

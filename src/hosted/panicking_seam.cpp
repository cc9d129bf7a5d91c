// Stand-in for the panic handler until the panic machinery lands: reports the
// message and location on descriptor 2 and aborts.
#include <orva/panicking.hpp>
#include <orva/process.hpp>

#include "hosted/rt/fatal.hpp"

namespace orva::panicking {

static void report(Str msg, const panic::Location& loc) {
  rt::raw_stderr_write("panicked at ");
  rt::raw_stderr_write(loc.file);
  rt::raw_stderr_write(":");
  rt::raw_stderr_write_u64(loc.line);
  rt::raw_stderr_write(":");
  rt::raw_stderr_write_u64(loc.col);
  rt::raw_stderr_write(":\n");
  rt::raw_stderr_write(msg);
  rt::raw_stderr_write("\n");
}

void panic(Str msg, const panic::Location& loc) {
  report(msg, loc);
  process::abort();
}

void panic_nounwind(Str msg, const panic::Location& loc) {
  report(msg, loc);
  rt::raw_stderr_write("thread caused non-unwinding panic. aborting.\n");
  process::abort();
}

}  // namespace orva::panicking

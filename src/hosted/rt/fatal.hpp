// The runtime's report of a state it cannot continue from. Takes no lock and
// allocates nothing, so it is safe with locks held and in signal handlers.
#pragma once

#include <orva/config.hpp>
#include <orva/support/str.hpp>

namespace orva::rt {

// Writes "fatal runtime error: " + message + ", aborting\n" to descriptor 2
// and aborts.
ORVA_NORETURN ORVA_COLD void report_fatal_and_abort(Str message);

// Raw unbuffered writes to descriptor 2: partial writes continue, EINTR is
// retried, every other error (a closed descriptor included) ends the write
// silently.
void raw_stderr_write(Str s);
void raw_stderr_write_u64(u64 v);

}  // namespace orva::rt

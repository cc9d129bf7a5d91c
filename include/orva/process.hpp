// Ending the process without returning from main.
#pragma once

#include <orva/config.hpp>

namespace orva::process {

// Runs the runtime cleanup (flushing standard output), claims the exit for
// this thread and exits with `code`.
ORVA_EXPORT ORVA_NORETURN void exit(i32 code);
// Ends the process by SIGABRT at once: nothing is flushed.
ORVA_EXPORT ORVA_NORETURN void abort();

}  // namespace orva::process

namespace orva::sys::exit {
ORVA_EXPORT ORVA_NORETURN void exit(i32 code);
// Claims the process exit for the calling thread; returns only to the first
// claimant. Another thread parks forever; the same thread again aborts.
ORVA_EXPORT void unique_thread_exit();
}  // namespace orva::sys::exit

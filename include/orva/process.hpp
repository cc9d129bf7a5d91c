// Ending the process without returning from main.
#pragma once

#include <orva/config.hpp>
#include <orva/sys/exit.hpp>

namespace orva::process {

// Runs the runtime cleanup (flushing standard output), claims the exit for
// this thread and exits with `code`.
ORVA_EXPORT ORVA_NORETURN void exit(i32 code);
// Ends the process by SIGABRT at once: nothing is flushed.
ORVA_EXPORT ORVA_NORETURN void abort();

}  // namespace orva::process

// The exit claim: one thread ends the process, any other waits.
#pragma once

#include <orva/config.hpp>

namespace orva::sys::exit {
ORVA_EXPORT ORVA_NORETURN void exit(i32 code);
// Claims the process exit for the calling thread; returns only to the first
// claimant. Another thread parks forever; the same thread again aborts.
ORVA_EXPORT void unique_thread_exit();
}  // namespace orva::sys::exit

// Internal steps of the panic handler around the hook.
#pragma once

#include <orva/fmt.hpp>
#include <orva/panic.hpp>

#include "hosted/rt/fatal.hpp"

namespace orva::panicking {

// The handler up to the point of unwinding: counts the panic, runs the hook
// and aborts where the panic may not go on (always-abort bit, a panic inside
// the hook, a panic that may not unwind). Returns only if it is to unwind.
void count_and_run_hook(panic::PanicPayload payload, const panic::Location& location,
                        bool may_unwind, bool suppress_backtrace);

// "fatal runtime error: failed to initiate panic, error {code}, aborting".
ORVA_NORETURN ORVA_COLD void failed_to_initiate_panic(u32 code);

// Takes the hook lock for reading, builds the hook information and runs the
// custom hook or the default one.
void run_hook(panic::PanicPayload payload, const panic::Location& location, bool may_unwind,
              bool suppress_backtrace);

// Descriptor 2, unbuffered, write errors ignored.
struct RawStderr {
  fmt::Result write_str(Str s) {
    rt::raw_stderr_write(s);
    return fmt::RESULT_OK;
  }
};

}  // namespace orva::panicking

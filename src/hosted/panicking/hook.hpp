// Internal steps of the panic handler around the hook.
#pragma once

#include <orva/fmt.hpp>
#include <orva/panic.hpp>

#include "hosted/rt/fatal.hpp"

namespace orva::panicking {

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

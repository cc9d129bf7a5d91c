// Internal steps of the panic handler around the hook.
#pragma once

#include <orva/panic.hpp>

namespace orva::panicking {

// Takes the hook lock for reading, builds the hook information and runs the
// custom hook or the default one.
void run_hook(panic::PanicPayload payload, const panic::Location& location, bool may_unwind, bool suppress_backtrace);

// The payload's own display, unbuffered to descriptor 2.
void write_payload_display(panic::PanicPayload payload);

}  // namespace orva::panicking

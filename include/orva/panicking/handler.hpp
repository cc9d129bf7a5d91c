// The hosted panic handler: the panic with a payload, re-raising a caught
// payload, and the message of a payload.
#pragma once

#include <orva/any.hpp>
#include <orva/boxed/any.hpp>
#include <orva/config.hpp>
#include <orva/panic.hpp>
#include <orva/panic/location.hpp>
#include <orva/support/str.hpp>

namespace orva::panicking {

// A panic with a static string payload (the entry of older compiled code).
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void begin_panic(Str msg, const panic::Location& loc);
// Panics through begin_panic with its argument and a location inside the
// library.
ORVA_EXPORT extern void (*const EMPTY_PANIC)(Str msg);

// Counts the panic, runs the hook, then unwinds or aborts.
ORVA_EXPORT ORVA_NORETURN void panic_with_hook(panic::PanicPayload payload,
                                               const panic::Location& location, bool may_unwind,
                                               bool suppress_backtrace);

// Re-raises a caught payload without running the hook.
ORVA_EXPORT ORVA_NORETURN void resume_unwind(any::BoxAny payload);

// The message of a type-erased payload: a static or growable string, else
// "Box<dyn Any>".
ORVA_EXPORT Str payload_as_str(any::DynAny payload);

}  // namespace orva::panicking

namespace __zelkc {
// Starts unwinding with the payload; aborts with "failed to initiate panic" if
// the unwinder refuses.
ORVA_EXPORT ORVA_NORETURN void zelk_panic(orva::panic::PanicPayload payload);
}  // namespace __zelkc

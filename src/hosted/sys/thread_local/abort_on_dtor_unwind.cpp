/*
 * Turns a panic that escapes a thread-local destructor into a fatal report and abort.
 */
#include <orva/sys/thread_local/destructors.hpp>

#include "hosted/rt/fatal.hpp"

namespace orva::sys::thread_local_::abort_on_dtor_unwind {

void DtorUnwindGuard::drop() { rt::report_fatal_and_abort("thread local panicked on drop"); }

}  // namespace orva::sys::thread_local_::abort_on_dtor_unwind

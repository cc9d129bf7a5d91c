// Running destructors of thread-local values at thread exit.
#pragma once

#include <orva/config.hpp>

namespace orva::sys::thread_local_::destructors::linux_like {

using Dtor = void (*)(void*);

// Arranges for `dtor(object)` to run when the calling thread exits. The C
// library runs it when it can (__cxa_thread_atexit_impl); otherwise it goes
// on a per-thread list that the exit hook of guard::key drains, last
// registered first. Registering from inside a destructor is allowed.
ORVA_EXPORT void register_(void* object, Dtor dtor);

}  // namespace orva::sys::thread_local_::destructors::linux_like

namespace orva::sys::thread_local_::guard::key {

// Makes the calling thread run `run` when it exits. Idempotent per thread.
ORVA_EXPORT void enable();

// The exit hook, installed as the destructor of one process-wide
// thread-specific-data key. The C library calls it after every destructor it
// ran itself; it drains the fallback list, then releases the thread's handle.
ORVA_EXPORT void run(void* value);

}  // namespace orva::sys::thread_local_::guard::key

namespace orva::sys::thread_local_::abort_on_dtor_unwind {

// Covers a thread-local destructor: a destructor may not unwind out of the
// thread-exit machinery, so an unwinding one ends the process.
struct DtorUnwindGuard {
  // "thread local panicked on drop" as a fatal runtime report.
  ORVA_EXPORT ORVA_NORETURN ORVA_COLD static void drop();
};

// Runs `f`; if it unwinds, the process ends with the report above. The
// catch-all makes this frame the handler the unwinder's search phase stops
// at, so the report is made even on a thread with no catching frame at all.
// It never swallows anything: the handler aborts.
template <typename F>
ORVA_INLINE void run_guarded(F&& f) {
  try {
    f();
  } catch (...) {
    DtorUnwindGuard::drop();
  }
}

}  // namespace orva::sys::thread_local_::abort_on_dtor_unwind

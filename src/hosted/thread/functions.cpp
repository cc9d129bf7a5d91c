#include <orva/thread/functions.hpp>

#include <orva/thread/current.hpp>

#include "hosted/rt/fatal.hpp"
#include "hosted/sys/thread/functions.hpp"

namespace orva::thread::functions {

void PanicGuard::fire() {
  rt::report_fatal_and_abort("an irrecoverable error occurred while synchronizing threads");
}

namespace {

// Parks on the current thread's handle. When the slot already holds the
// handle, its own reference keeps the record alive until thread exit, which
// cannot come while this thread sleeps here, so no second reference is taken
// and a park with a token waiting stays one atomic instruction.
template <typename P>
ORVA_INLINE void park_current(P&& on) {
  PanicGuard guard;
  usize v = current::CURRENT;
  if (ORVA_LIKELY(v > current::DESTROYED)) {
    on(thread::Thread::from_raw(reinterpret_cast<const thread::Inner*>(v)));
  } else {
    thread::ThreadGuard self(current::current());
    on(self.get());
  }
  guard.disarm();
}

}  // namespace

void park() {
  park_current([](const thread::Thread& t) { t.parker().park(); });
}

void park_timeout(::orva::time::Duration timeout) {
  park_current([timeout](const thread::Thread& t) { t.parker().park_timeout(timeout); });
}

void park_timeout_ms(u32 ms) { park_timeout(::orva::time::Duration::from_millis(ms)); }

void sleep(::orva::time::Duration d) { sys::thread::unix::sleep(d); }

void sleep_ms(u32 ms) { sys::thread::unix::sleep(::orva::time::Duration::from_millis(ms)); }

void sleep_until(::orva::time::Instant deadline) { sys::thread::unix::sleep_until(deadline); }

void yield_now() { sys::thread::unix::yield_now(); }

io::Result<num::NonZero<usize>> available_parallelism() {
  return sys::thread::unix::available_parallelism();
}

}  // namespace orva::thread::functions

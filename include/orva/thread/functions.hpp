// Thread functions that block or ask about the machine: parking the current
// thread, sleeping, yielding and the available parallelism.
//
//   orva::thread::sleep(orva::time::Duration::from_millis(5));
//   auto n = orva::thread::available_parallelism();  // io::Result<NonZero<usize>>
#pragma once

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/num/nonzero.hpp>
#include <orva/support/result.hpp>
#include <orva/time.hpp>

namespace orva::thread::functions {

// Held across a stretch that must not unwind (parking): destroying an armed
// guard is the fatal report "an irrecoverable error occurred while
// synchronizing threads". `disarm` at the end of the stretch.
class PanicGuard {
 public:
  PanicGuard() = default;
  PanicGuard(const PanicGuard&) = delete;
  PanicGuard& operator=(const PanicGuard&) = delete;
  ~PanicGuard() {
    if (armed_) fire();
  }
  void disarm() { armed_ = false; }
  ORVA_EXPORT ORVA_NORETURN ORVA_COLD static void fire();

 private:
  bool armed_ = true;
};

// Parks the current thread until its handle is unparked; a token left by an
// earlier unpark is consumed at once. Creates the thread's handle if it has
// none; a failure to obtain it (after the thread's local data is gone) is
// the fatal report above, never a panic.
ORVA_EXPORT void park();
// As `park`, but returns at the latest after `timeout`, and may return
// spuriously; the caller cannot tell a token from a time-out.
ORVA_EXPORT void park_timeout(::orva::time::Duration timeout);
ORVA_EXPORT void park_timeout_ms(u32 ms);

// Sleeps at least `d` on the monotonic clock; signals do not shorten it.
// A zero duration returns without a system call.
ORVA_EXPORT void sleep(::orva::time::Duration d);
ORVA_EXPORT void sleep_ms(u32 ms);
// Sleeps until the monotonic clock has passed `deadline`.
ORVA_EXPORT void sleep_until(::orva::time::Instant deadline);
ORVA_EXPORT void yield_now();

// How many threads can usefully run at once: the CPUs of the affinity mask
// (or, failing that, the online CPUs), capped by the control group's CPU
// quota. The control-group files are read again on every call.
ORVA_EXPORT io::Result<num::NonZero<usize>> available_parallelism();

}  // namespace orva::thread::functions

namespace orva::thread {
using functions::available_parallelism;
using functions::park;
using functions::park_timeout;
using functions::park_timeout_ms;
using functions::sleep;
using functions::sleep_ms;
using functions::sleep_until;
using functions::yield_now;
}  // namespace orva::thread

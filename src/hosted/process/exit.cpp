#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include <orva/panicking.hpp>
#include <orva/process.hpp>
#include <orva/rt.hpp>

namespace orva::sys::exit {

namespace {
// The errno slot's address identifies a thread even where nothing else about
// it is set up yet, and it is distinct for every live thread.
std::atomic<void*> EXITING_THREAD{nullptr};
}  // namespace

void unique_thread_exit() {
  void* me = static_cast<void*>(__errno_location());
  void* expected = nullptr;
  if (EXITING_THREAD.compare_exchange_strong(expected, me, std::memory_order_acq_rel)) return;
  if (expected == me)
    panicking::panic_nounwind("orva::process::exit called re-entrantly", ORVA_LOCATION());
  for (;;) ::pause();
}

void exit(i32 code) {
  unique_thread_exit();
  std::exit(code);
}

}  // namespace orva::sys::exit

namespace orva::process {

void exit(i32 code) {
  rt::cleanup();
  sys::exit::exit(code);
}

void abort() { std::abort(); }

}  // namespace orva::process

extern "C" void __zelkc::__zelk_abort() { orva::process::abort(); }

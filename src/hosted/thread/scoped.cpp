/*
 * Tracks the running threads of a scope and wakes its owner when the last one finishes. A
 * panicking thread sets a flag before it lowers the count.
 */
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panicking.hpp>
#include <orva/thread/scoped.hpp>

namespace orva::thread::scoped {

void ScopeData::decrement_num_running_threads(bool panicked) {
  if (panicked) a_thread_panicked.store(true, std::memory_order_relaxed);
  // fetch_sub returns the old count, so 1 marks the last thread. Release order publishes the
  // relaxed flag store to an owner that reads the count with acquire.
  if (num_running_threads.fetch_sub(1, std::memory_order_release) != 1) return;
  // The word keeps the token, so a wake-up that comes before the owner
  // parks is not lost.
  main_thread.unpark();
}

void ScopeData::overflow() {
  // Lowers the count without waking the owner or setting the panic flag.
  num_running_threads.fetch_sub(1, std::memory_order_relaxed);
  panicking::panic("too many running threads in thread scope", ORVA_LOCATION());
}

void scoped_thread_panicked(const panic::Location& loc) {
  panicking::panic("a scoped thread panicked", loc);
}

}  // namespace orva::thread::scoped

namespace orva::fmt {

Result Debug<thread::scoped::Scope>::fmt(const thread::scoped::Scope& s, Formatter& f) {
  usize n = s.data->num_running_threads.load(std::memory_order_relaxed);
  bool p = s.data->a_thread_panicked.load(std::memory_order_relaxed);
  return f.debug_struct("Scope")
      .field("num_running_threads", n)
      .field("a_thread_panicked", p)
      .field("main_thread", s.data->main_thread)
      .finish_non_exhaustive();
}

}  // namespace orva::fmt

// The bookkeeping of scoped threads: how many are still running, whether one
// of them panicked, and which thread waits for them.
#pragma once

#include <atomic>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/thread/thread.hpp>

namespace orva::thread::scoped {

struct ScopeData {
  std::atomic<usize> num_running_threads;
  std::atomic<bool> a_thread_panicked;
  thread::Thread main_thread;  // one strong reference, held by the owner

  // Before a scoped thread is created. Panics "too many running threads in
  // thread scope" (with the count restored) once the count would pass the
  // largest signed word.
  ORVA_INLINE void increment_num_running_threads() {
    usize old = num_running_threads.fetch_add(1, std::memory_order_relaxed);
    if (ORVA_UNLIKELY(static_cast<isize>(old) < 0)) overflow();
  }
  // When a scoped thread's function is finished. The last one wakes the
  // owner; the release ordering publishes everything the thread wrote to the
  // owner's acquiring read of the count.
  ORVA_EXPORT void decrement_num_running_threads(bool panicked);
  ORVA_EXPORT ORVA_NORETURN ORVA_COLD void overflow();
};
static_assert(offsetof(ScopeData, a_thread_panicked) == 8 &&
              offsetof(ScopeData, main_thread) == 16);

// The owner's panic once every scoped thread has ended and one of them
// panicked without being joined: "a scoped thread panicked".
ORVA_EXPORT ORVA_NORETURN ORVA_COLD void scoped_thread_panicked(const panic::Location& loc);

// A scope refers to shared scope data.
struct Scope {
  const ScopeData* data;
};

}  // namespace orva::thread::scoped

namespace orva::fmt {
// Scope { num_running_threads: N, a_thread_panicked: B, main_thread: Thread {..}, .. }
template <>
struct Debug<thread::scoped::Scope> {
  ORVA_EXPORT static Result fmt(const thread::scoped::Scope& s, Formatter& f);
};
}  // namespace orva::fmt

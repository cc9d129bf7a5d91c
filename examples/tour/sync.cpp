// Locks and one-time initialisation: threads sharing a counter under a
// Mutex, a condition variable hand-off, a reentrant lock and a LazyLock.
#include <pthread.h>

#include <cstdio>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/sync/condvar.hpp>
#include <orva/sync/lazy_lock.hpp>
#include <orva/sync/mutex.hpp>
#include <orva/sync/once.hpp>
#include <orva/sync/reentrant_lock.hpp>

namespace {

// Shares namespace-scope locks between the main thread and short-lived pthreads, whose entry
// functions ignore their argument. Workers are joined before their total is read, while the
// hand-off relies on the flag and the condition variable together.
orva::sync::Mutex<long> COUNTER(0);
orva::sync::Mutex<bool> READY(false);
orva::sync::Condvar READY_CV;
orva::sync::Once GREETING;

int expensive() {
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("  LazyLock computing its value (once)\n"));
  return 6 * 7;
}
// The function is stored here and runs at the first dereference, not at program start.
orva::sync::LazyLock<int> ANSWER(expensive);

void* add_many(void*) {
  GREETING.call_once(
      [] { orva::io::stdio::_print(ORVA_FORMAT_ARGS("  Once: the first worker says hello\n")); });
  // The temporary guard lives until the end of the statement, so every increment locks and unlocks
  // once. Four workers give 400000.
  for (int i = 0; i < 100000; ++i) ++*COUNTER.lock().unwrap();
  return nullptr;
}

void* signal_ready(void*) {
  *READY.lock().unwrap() = true;
  // The guard above is already released, so the woken thread can take the mutex at once.
  READY_CV.notify_one();
  return nullptr;
}

}  // namespace

void tour_sync() {
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("locks:\n"));
  pthread_t ts[4];
  for (auto& t : ts) pthread_create(&t, nullptr, add_many, nullptr);
  for (auto& t : ts) pthread_join(t, nullptr);
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("  four threads added 100000 each under a Mutex: {}\n",
                                           *COUNTER.lock().unwrap()));

  pthread_t s;
  pthread_create(&s, nullptr, signal_ready, nullptr);
  {
    auto g = READY.lock().unwrap();
    // The predicate says when to keep waiting. Testing the flag under the lock covers a
    // notification sent before the wait began, as well as spurious wake-ups.
    READY_CV.wait_while(g, [](bool r) { return !r; });
    orva::io::stdio::_print(ORVA_FORMAT_ARGS("  Condvar: woken once the other thread was ready\n"));
  }
  pthread_join(s, nullptr);

  orva::sync::ReentrantLock<int> rl(std::in_place, 1);
  auto outer = rl.lock();
  // A plain mutex would deadlock here. Both guards are still alive at the print, so the nesting is
  // 2.
  auto inner = rl.lock();
  orva::io::stdio::_print(
      ORVA_FORMAT_ARGS("  ReentrantLock taken twice by one thread: nesting {}\n", rl.nesting));

  // The first dereference runs expensive(), giving 42; the second reuses the stored value.
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("  LazyLock value {}, again {}\n", *ANSWER, *ANSWER));
}

// Locks and one-time initialisation: threads sharing a counter under a
// Mutex, a condition variable hand-off, a reentrant lock and a LazyLock.
#include <pthread.h>

#include <cstdio>

#include <orva/sync/condvar.hpp>
#include <orva/sync/lazy_lock.hpp>
#include <orva/sync/mutex.hpp>
#include <orva/sync/once.hpp>
#include <orva/sync/reentrant_lock.hpp>

namespace {

orva::sync::Mutex<long> COUNTER(0);
orva::sync::Mutex<bool> READY(false);
orva::sync::Condvar READY_CV;
orva::sync::Once GREETING;

int expensive() {
  std::printf("  LazyLock computing its value (once)\n");
  return 6 * 7;
}
orva::sync::LazyLock<int> ANSWER(expensive);

void* add_many(void*) {
  GREETING.call_once([] { std::printf("  Once: the first worker says hello\n"); });
  for (int i = 0; i < 100000; ++i) ++*COUNTER.lock();
  return nullptr;
}

void* signal_ready(void*) {
  *READY.lock() = true;
  READY_CV.notify_one();
  return nullptr;
}

}  // namespace

void tour_sync() {
  std::printf("locks:\n");
  pthread_t ts[4];
  for (auto& t : ts) pthread_create(&t, nullptr, add_many, nullptr);
  for (auto& t : ts) pthread_join(t, nullptr);
  std::printf("  four threads added 100000 each under a Mutex: %ld\n", *COUNTER.lock());

  pthread_t s;
  pthread_create(&s, nullptr, signal_ready, nullptr);
  {
    auto g = READY.lock();
    READY_CV.wait_while(g, [](bool r) { return !r; });
    std::printf("  Condvar: woken once the other thread was ready\n");
  }
  pthread_join(s, nullptr);

  orva::sync::ReentrantLock<int> rl(std::in_place, 1);
  auto outer = rl.lock();
  auto inner = rl.lock();
  std::printf("  ReentrantLock taken twice by one thread: nesting %u\n", rl.nesting);

  std::printf("  LazyLock value %d, again %d\n", *ANSWER, *ANSWER);
}

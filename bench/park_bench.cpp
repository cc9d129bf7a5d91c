// Parking and the barrier against their nearest peers: a ping-pong between
// two threads (ours unpark+park, a futex pair written directly, the C++
// library's binary_semaphore), a park that finds its token, and a barrier of
// eight threads (pthread_barrier, std::barrier). Two-thread and barrier
// groups compare wall-clock time per round.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <climits>
#include <semaphore>
#include <thread>

#include <orva/sync/barrier.hpp>
#include <orva/sync/nonpoison/condvar.hpp>
#include <orva/sync/nonpoison/mutex.hpp>
#include <orva/thread/current.hpp>
#include <orva/thread/functions.hpp>
#include <orva/thread/thread.hpp>

namespace {

using orva::thread::thread::Thread;

// --- the peers -------------------------------------------------------------

// The plainest direct use of futex for a wake-up: one word per thread, 1
// meaning "go"; the waiter sleeps while it reads 0, the poster stores 1 and
// wakes.
struct FutexFlag {
  std::atomic<unsigned> word{0};
  void wait() {
    while (word.exchange(0, std::memory_order_acquire) == 0)
      syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
  }
  void post() {
    word.store(1, std::memory_order_release);
    syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
};

struct Semaphore {
  std::binary_semaphore sem{0};
  void wait() { sem.acquire(); }
  void post() { sem.release(); }
};

// --- ping-pong -------------------------------------------------------------

// One round: the main thread wakes the partner and sleeps until the partner
// wakes it back. Parking through the handle, or through the free function
// (which finds the handle in the current-thread slot first).
template <bool FREE>
void PingPong_orva(benchmark::State& state) {
  std::atomic<bool> stop{false};
  std::atomic<const Thread*> partner{nullptr};
  Thread me = orva::thread::current::current();
  std::thread t([&] {
    Thread self = orva::thread::current::current();
    partner = &self;
    for (;;) {
      if (FREE)
        orva::thread::park();
      else
        self.park();
      if (stop.load(std::memory_order_acquire)) break;
      me.unpark();
    }
    partner = nullptr;
    self.drop();
  });
  while (partner.load() == nullptr) std::this_thread::yield();
  const Thread* other = partner.load();
  for (auto _ : state) {
    other->unpark();
    if (FREE)
      orva::thread::park();
    else
      me.park();
  }
  stop.store(true, std::memory_order_release);
  other->unpark();
  t.join();
  me.drop();
}

template <typename Flag>
void PingPong_peer(benchmark::State& state) {
  std::atomic<bool> stop{false};
  Flag to_partner, to_main;
  std::thread t([&] {
    for (;;) {
      to_partner.wait();
      if (stop.load(std::memory_order_acquire)) break;
      to_main.post();
    }
  });
  for (auto _ : state) {
    to_partner.post();
    to_main.wait();
  }
  stop.store(true, std::memory_order_release);
  to_partner.post();
  t.join();
}

// --- a park that finds its token ----------------------------------------------

void TokenWaiting_orva(benchmark::State& state) {
  Thread me = orva::thread::current::current();
  for (auto _ : state) {
    me.unpark();
    me.park();
  }
  me.drop();
}

void TokenWaiting_peer(benchmark::State& state) {
  std::binary_semaphore sem{0};
  for (auto _ : state) {
    sem.release();
    sem.acquire();
  }
}

// The free function on the current thread: the slot read, then the same
// single atomic operation.
void TokenWaitingCurrent_orva(benchmark::State& state) {
  Thread me = orva::thread::current::current();
  for (auto _ : state) {
    me.unpark();
    orva::thread::park();
  }
  me.drop();
}

// --- barrier of eight -----------------------------------------------------

constexpr int PARTY = 8;

orva::sync::Barrier ORVA_BARRIER(PARTY);

// The textbook barrier over the same mutex and condition variable, with
// every waiter re-taking the mutex on its way out: what the library's
// barrier improves on.
struct CondvarBarrier {
  orva::sync::nonpoison::Mutex<orva::sync::barrier::BarrierState> lock{
      orva::sync::barrier::BarrierState{0, 0}};
  orva::sync::nonpoison::Condvar cvar;
  orva::usize party = PARTY;
  bool wait() {
    auto g = lock.lock();
    orva::usize mine = g->generation;
    if (++g->count < party) {
      cvar.wait_while(g, [mine](auto& s) { return s.generation == mine; });
      return false;
    }
    g->count = 0;
    g->generation = mine + 1;
    cvar.notify_all();
    return true;
  }
};
CondvarBarrier CONDVAR_BARRIER;
pthread_barrier_t PTHREAD_BARRIER;
std::barrier<> STD_BARRIER(PARTY);
[[maybe_unused]] const bool PTHREAD_BARRIER_READY =
    pthread_barrier_init(&PTHREAD_BARRIER, nullptr, PARTY) == 0;

void Barrier_orva(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ORVA_BARRIER.wait());
}
void Barrier_condvar(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CONDVAR_BARRIER.wait());
}
void Barrier_pthread(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pthread_barrier_wait(&PTHREAD_BARRIER));
}
void Barrier_std(benchmark::State& state) {
  for (auto _ : state) STD_BARRIER.arrive_and_wait();
}

}  // namespace

BENCHMARK(PingPong_orva<false>)->Name("PingPongFutex/orva")->UseRealTime();
BENCHMARK(PingPong_peer<FutexFlag>)->Name("PingPongFutex/peer")->UseRealTime();
BENCHMARK(PingPong_orva<true>)->Name("PingPongFutexFreePark/orva")->UseRealTime();
BENCHMARK(PingPong_peer<FutexFlag>)->Name("PingPongFutexFreePark/peer")->UseRealTime();
BENCHMARK(PingPong_orva<false>)->Name("PingPongSemaphore/orva")->UseRealTime();
BENCHMARK(PingPong_peer<Semaphore>)->Name("PingPongSemaphore/peer")->UseRealTime();
BENCHMARK(TokenWaiting_orva)->Name("ParkTokenWaiting/orva");
BENCHMARK(TokenWaiting_peer)->Name("ParkTokenWaiting/peer");
BENCHMARK(TokenWaitingCurrent_orva)->Name("ParkTokenWaitingCurrent/orva");
BENCHMARK(TokenWaiting_peer)->Name("ParkTokenWaitingCurrent/peer");
BENCHMARK(Barrier_orva)->Name("BarrierPthread/orva")->Threads(PARTY)->UseRealTime();
BENCHMARK(Barrier_pthread)->Name("BarrierPthread/peer")->Threads(PARTY)->UseRealTime();
BENCHMARK(Barrier_orva)->Name("BarrierCondvar/orva")->Threads(PARTY)->UseRealTime();
BENCHMARK(Barrier_condvar)->Name("BarrierCondvar/peer")->Threads(PARTY)->UseRealTime();
BENCHMARK(Barrier_orva)->Name("BarrierStd/orva")->Threads(PARTY)->UseRealTime();
BENCHMARK(Barrier_std)->Name("BarrierStd/peer")->Threads(PARTY)->UseRealTime();

// Locks against pthread, the C++ library and abseil. Contended groups run
// under several threads and compare wall-clock time per operation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <shared_mutex>
#include <thread>

#include <orva/sync/once.hpp>
#include <orva/sys/sync/condvar/futex.hpp>
#include <orva/sys/sync/mutex/futex.hpp>
#include <orva/sys/sync/rwlock/futex.hpp>

#ifdef ORVA_BENCH_HAVE_ABSL
#include <absl/synchronization/mutex.h>
#endif

namespace {

using OrvaMutex = orva::sys::sync::mutex::futex::Mutex;
using OrvaRwLock = orva::sys::sync::rwlock::futex::RwLock;
using OrvaCondvar = orva::sys::sync::condvar::futex::Condvar;

struct Orva {
  OrvaMutex m;
  void lock() { m.lock(); }
  void unlock() { m.unlock(); }
};
struct Pthread {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  void lock() { pthread_mutex_lock(&m); }
  void unlock() { pthread_mutex_unlock(&m); }
};
#ifdef ORVA_BENCH_HAVE_ABSL
struct Absl {
  absl::Mutex m;
  void lock() { m.Lock(); }
  void unlock() { m.Unlock(); }
};
#endif

// glibc skips the atomic instructions of its mutex while the process has
// never had a second thread. Locks matter only in programs that have one, so
// every comparison here runs after a thread has existed.
void ensure_multithreaded() {
  static bool done = [] {
    std::thread([] {}).join();
    return true;
  }();
  benchmark::DoNotOptimize(done);
}

// --- uncontended lock + unlock ---------------------------------------------
template <typename L>
void BM_MutexUncontended(benchmark::State& state) {
  ensure_multithreaded();
  static L l;
  for (auto _ : state) {
    l.lock();
    benchmark::ClobberMemory();
    l.unlock();
  }
}
BENCHMARK(BM_MutexUncontended<Orva>)->Name("MutexUncontended/orva");
BENCHMARK(BM_MutexUncontended<Pthread>)->Name("MutexUncontended/peer");
#ifdef ORVA_BENCH_HAVE_ABSL
BENCHMARK(BM_MutexUncontended<Orva>)->Name("MutexUncontendedAbsl/orva");
BENCHMARK(BM_MutexUncontended<Absl>)->Name("MutexUncontendedAbsl/peer");
#endif

// --- N threads incrementing one counter under the lock ---------------------
template <typename L>
struct Shared {
  L lock;
  alignas(64) long counter = 0;
};

template <typename L>
void BM_MutexContended(benchmark::State& state) {
  static Shared<L> s;
  for (auto _ : state) {
    s.lock.lock();
    ++s.counter;
    benchmark::ClobberMemory();
    s.lock.unlock();
  }
}
#define CONTENDED(name, type) \
  BENCHMARK(BM_MutexContended<type>)->Name(name)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()
CONTENDED("MutexContended/orva", Orva);
CONTENDED("MutexContended/peer", Pthread);
#ifdef ORVA_BENCH_HAVE_ABSL
CONTENDED("MutexContendedAbsl/orva", Orva);
CONTENDED("MutexContendedAbsl/peer", Absl);
#endif

// --- readers-mostly reader-writer lock, 8 threads --------------------------
struct OrvaRw {
  OrvaRwLock l;
  void rlock() { l.read(); }
  void runlock() { l.read_unlock(); }
  void wlock() { l.write(); }
  void wunlock() { l.write_unlock(); }
};
struct StdRw {
  std::shared_mutex l;
  void rlock() { l.lock_shared(); }
  void runlock() { l.unlock_shared(); }
  void wlock() { l.lock(); }
  void wunlock() { l.unlock(); }
};
// glibc's reader-writer lock set to prefer writers, the policy ours has:
// std::shared_mutex prefers readers, and under this load it lets waiting
// writers sleep while one thread at a time runs its reads alone, which a
// lock that serves a waiting writer first must not do.
struct PthreadWriterPrefRw {
  pthread_rwlock_t l;
  PthreadWriterPrefRw() {
    pthread_rwlockattr_t a;
    pthread_rwlockattr_init(&a);
    pthread_rwlockattr_setkind_np(&a, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&l, &a);
    pthread_rwlockattr_destroy(&a);
  }
  void rlock() { pthread_rwlock_rdlock(&l); }
  void runlock() { pthread_rwlock_unlock(&l); }
  void wlock() { pthread_rwlock_wrlock(&l); }
  void wunlock() { pthread_rwlock_unlock(&l); }
};
#ifdef ORVA_BENCH_HAVE_ABSL
struct AbslRw {
  absl::Mutex l;
  void rlock() { l.ReaderLock(); }
  void runlock() { l.ReaderUnlock(); }
  void wlock() { l.WriterLock(); }
  void wunlock() { l.WriterUnlock(); }
};
#endif

template <typename L>
void BM_RwLockReadMostly(benchmark::State& state) {
  alignas(64) static L l;
  alignas(64) static long data[8];
  unsigned i = static_cast<unsigned>(state.thread_index());
  long sink = 0;
  for (auto _ : state) {
    if ((++i & 31) == 0) {  // one write in 32
      l.wlock();
      data[i & 7]++;
      l.wunlock();
    } else {
      l.rlock();
      for (long v : data) sink += v;
      l.runlock();
    }
  }
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_RwLockReadMostly<OrvaRw>)->Name("RwLockReadMostly/orva")->Threads(8)->UseRealTime();
BENCHMARK(BM_RwLockReadMostly<StdRw>)->Name("RwLockReadMostly/peer")->Threads(8)->UseRealTime();
BENCHMARK(BM_RwLockReadMostly<OrvaRw>)
    ->Name("RwLockReadMostlyWriterPref/orva")
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_RwLockReadMostly<PthreadWriterPrefRw>)
    ->Name("RwLockReadMostlyWriterPref/peer")
    ->Threads(8)
    ->UseRealTime();
#ifdef ORVA_BENCH_HAVE_ABSL
BENCHMARK(BM_RwLockReadMostly<OrvaRw>)
    ->Name("RwLockReadMostlyAbsl/orva")
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_RwLockReadMostly<AbslRw>)
    ->Name("RwLockReadMostlyAbsl/peer")
    ->Threads(8)
    ->UseRealTime();
#endif

// --- condition-variable ping-pong between two threads ----------------------
// Each thread waits for its turn, hands the turn over and notifies; both run
// the same number of iterations, so neither waits for a turn that never comes.
struct OrvaPingPong {
  OrvaMutex m;
  OrvaCondvar cv;
  int turn = 0;
  void play(int me) {
    m.lock();
    while (turn != me) cv.wait(m);
    turn = 1 - me;
    m.unlock();
    cv.notify_one();
  }
};
struct StdPingPong {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;
  void play(int me) {
    std::unique_lock<std::mutex> g(m);
    while (turn != me) cv.wait(g);
    turn = 1 - me;
    g.unlock();
    cv.notify_one();
  }
};
#ifdef ORVA_BENCH_HAVE_ABSL
struct AbslPingPong {
  absl::Mutex m;
  absl::CondVar cv;
  int turn = 0;
  void play(int me) {
    m.Lock();
    while (turn != me) cv.Wait(&m);
    turn = 1 - me;
    m.Unlock();
    cv.Signal();
  }
};
#endif

template <typename P>
void BM_CondvarPingPong(benchmark::State& state) {
  static P p;
  int me = state.thread_index();
  for (auto _ : state) p.play(me);
  if (me == 0) p.turn = 0;
}
BENCHMARK(BM_CondvarPingPong<OrvaPingPong>)
    ->Name("CondvarPingPong/orva")
    ->Threads(2)
    ->UseRealTime();
BENCHMARK(BM_CondvarPingPong<StdPingPong>)->Name("CondvarPingPong/peer")->Threads(2)->UseRealTime();
#ifdef ORVA_BENCH_HAVE_ABSL
BENCHMARK(BM_CondvarPingPong<OrvaPingPong>)
    ->Name("CondvarPingPongAbsl/orva")
    ->Threads(2)
    ->UseRealTime();
BENCHMARK(BM_CondvarPingPong<AbslPingPong>)
    ->Name("CondvarPingPongAbsl/peer")
    ->Threads(2)
    ->UseRealTime();
#endif

// --- completed once ---------------------------------------------------------
void BM_OnceCompletedOrva(benchmark::State& state) {
  ensure_multithreaded();
  static orva::sync::Once once;
  static int n = 0;
  for (auto _ : state) {
    once.call_once([] { ++n; });
    benchmark::ClobberMemory();
  }
}
void BM_OnceCompletedPthread(benchmark::State& state) {
  ensure_multithreaded();
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  static int n = 0;
  for (auto _ : state) {
    pthread_once(&once, [] { ++n; });
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OnceCompletedOrva)->Name("OnceCompleted/orva");
BENCHMARK(BM_OnceCompletedPthread)->Name("OnceCompleted/peer");

}  // namespace

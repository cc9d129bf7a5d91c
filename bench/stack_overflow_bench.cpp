// An empty thread spawned and joined: ours (which gives every thread a
// stack-guard entry and an alternate signal stack with its guard page)
// against pthread_create with the same alternate stack set up and torn
// down by hand in the new thread.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <orva/thread/spawn.hpp>

namespace {

void EmptySpawn_orva(benchmark::State& state) {
  for (auto _ : state) {
    auto h = orva::thread::spawn([] {});
    auto r = std::move(h).join();
    benchmark::DoNotOptimize(&r);
  }
}

void* with_altstack(void*) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = 8192;
  void* map = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  mprotect(map, page, PROT_NONE);
  stack_t ss = {};
  ss.ss_sp = static_cast<char*>(map) + page;
  ss.ss_size = size;
  sigaltstack(&ss, nullptr);
  ss.ss_flags = SS_DISABLE;
  sigaltstack(&ss, nullptr);
  munmap(map, size + page);
  return nullptr;
}

void EmptySpawn_peer(benchmark::State& state) {
  for (auto _ : state) {
    pthread_t t;
    pthread_create(&t, nullptr, &with_altstack, nullptr);
    pthread_join(t, nullptr);
  }
}

}  // namespace

BENCHMARK(EmptySpawn_orva)->Name("EmptySpawn/orva")->UseRealTime();
BENCHMARK(EmptySpawn_peer)->Name("EmptySpawn/peer")->UseRealTime();

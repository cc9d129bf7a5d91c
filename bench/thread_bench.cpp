// The current thread's handle and identity: ours against the C++ library's
// nearest equivalents (a thread-local shared_ptr copied and released, and
// std::this_thread::get_id).
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include <orva/thread/current.hpp>

namespace {

// The C++ library skips atomic reference counting while the process has only
// ever had one thread; a handle exists to be shared between threads, so both
// sides are measured in a process that has had a second one.
void leave_single_threaded_mode() {
  std::thread([] {}).join();
}

void CurrentHandle_orva(benchmark::State& state) {
  leave_single_threaded_mode();
  orva::thread::current::current().drop();  // the handle exists from here on
  for (auto _ : state) {
    auto t = orva::thread::current::current();
    benchmark::DoNotOptimize(t);
    t.drop();
  }
}

struct PeerHandle {
  std::thread::id id;
};
thread_local std::shared_ptr<PeerHandle> PEER_CURRENT;

void CurrentHandle_peer(benchmark::State& state) {
  leave_single_threaded_mode();
  PEER_CURRENT = std::make_shared<PeerHandle>(PeerHandle{std::this_thread::get_id()});
  for (auto _ : state) {
    std::shared_ptr<PeerHandle> t = PEER_CURRENT;
    benchmark::DoNotOptimize(t);
  }
}

void CurrentId_orva(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orva::thread::current::current_id());
}

void CurrentId_peer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::this_thread::get_id());
}

}  // namespace

BENCHMARK(CurrentHandle_orva)->Name("CurrentHandle/orva");
BENCHMARK(CurrentHandle_peer)->Name("CurrentHandle/peer");
BENCHMARK(CurrentId_orva)->Name("CurrentId/orva");
BENCHMARK(CurrentId_peer)->Name("CurrentId/peer");

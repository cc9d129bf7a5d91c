// Spawning and joining a thread that returns a value: ours against
// std::thread with a std::promise carrying the result, and the scope
// against std::thread objects joined at the end.
#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <orva/thread/spawn.hpp>

namespace {

void SpawnJoin_orva(benchmark::State& state) {
  for (auto _ : state) {
    auto h = orva::thread::spawn([] { return 42; });
    // join is called on an rvalue, so the handle is given up here and each iteration spawns a new
    // one.
    auto r = std::move(h).join();
    benchmark::DoNotOptimize(r.value());
  }
}

void SpawnJoin_peer(benchmark::State& state) {
  for (auto _ : state) {
    // Made afresh each time because a promise can be fulfilled only once. The thread borrows it by
    // reference, which holds because the join comes before p is destroyed.
    std::promise<int> p;
    std::future<int> f = p.get_future();
    std::thread t([&p] { p.set_value(42); });
    t.join();
    int v = f.get();
    benchmark::DoNotOptimize(v);
  }
}

constexpr int SCOPED = 8;

void ScopeOfEight_orva(benchmark::State& state) {
  std::atomic<int> n{0};
  for (auto _ : state) {
    orva::thread::scope([&](orva::thread::Scope& s) {
      // Relaxed order is enough: the counter needs atomic increments but does not publish other
      // data.
      for (int i = 0; i < SCOPED; ++i) s.spawn([&n] { n.fetch_add(1, std::memory_order_relaxed); });
    });
  }
  benchmark::DoNotOptimize(n.load());
}

void ScopeOfEight_peer(benchmark::State& state) {
  std::atomic<int> n{0};
  for (auto _ : state) {
    std::vector<std::thread> ts;
    // Avoids regrowing the vector while the threads are being started.
    ts.reserve(SCOPED);
    for (int i = 0; i < SCOPED; ++i)
      ts.emplace_back([&n] { n.fetch_add(1, std::memory_order_relaxed); });
    // A std::thread destroyed while still joinable calls std::terminate, so each must be joined
    // before the vector goes.
    for (auto& t : ts) t.join();
  }
  benchmark::DoNotOptimize(n.load());
}

}  // namespace

BENCHMARK(SpawnJoin_orva)->Name("SpawnJoin/orva");
BENCHMARK(SpawnJoin_peer)->Name("SpawnJoin/peer");
BENCHMARK(ScopeOfEight_orva)->Name("ScopeOfEight/orva");
BENCHMARK(ScopeOfEight_peer)->Name("ScopeOfEight/peer");

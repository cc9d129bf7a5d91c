// A panic raised ten frames down, each frame with a destructor to run, and
// caught at the top: ours (panic, personality, catch frame) against a C++
// throw and catch through the same frames.
#include <benchmark/benchmark.h>

#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/panicking/hook.hpp>

namespace {

constexpr int DEPTH = 10;
constexpr orva::panic::Location LOC{orva::Str("bench.zk"), 1, 1};

struct Guard {
  int* cleanups;
  ~Guard() { ++*cleanups; }
};

enum class Raise { Panic, Throw };

template <Raise R>
__attribute__((noinline)) void descend(int depth, int* cleanups) {
  Guard g{cleanups};
  if (depth == 0) {
    if constexpr (R == Raise::Panic)
      orva::panicking::panic("unwind", LOC);
    else
      throw 1;
  }
  descend<R>(depth - 1, cleanups);
  benchmark::ClobberMemory();
}

void PanicThroughTenFrames_orva(benchmark::State& state) {
  // The hook runs for every panic; a silent one keeps the report out of
  // the measurement's output.
  orva::panicking::set_hook_fn([](const orva::panic::PanicHookInfo&) {});
  int cleanups = 0;
  for (auto _ : state) {
    auto r = orva::panic::catch_unwind([&] { descend<Raise::Panic>(DEPTH, &cleanups); });
    if (r.is_err()) r.error().destroy();
  }
  orva::panicking::take_hook().destroy();
  if (cleanups != static_cast<int>(state.iterations()) * (DEPTH + 1))
    state.SkipWithError("cleanups did not run");
}

void PanicThroughTenFrames_peer(benchmark::State& state) {
  int cleanups = 0;
  for (auto _ : state) {
    try {
      descend<Raise::Throw>(DEPTH, &cleanups);
    } catch (int) {
    }
  }
  if (cleanups != static_cast<int>(state.iterations()) * (DEPTH + 1))
    state.SkipWithError("cleanups did not run");
}

}  // namespace

BENCHMARK(PanicThroughTenFrames_orva)->Name("PanicThroughTenFrames/orva");
BENCHMARK(PanicThroughTenFrames_peer)->Name("PanicThroughTenFrames/peer");

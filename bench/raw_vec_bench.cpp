// Single-byte pushes into a growable buffer: ours against std::vector<char>.
#include <benchmark/benchmark.h>

#include <vector>

#include <orva/raw_vec.hpp>

namespace {

constexpr int PUSHES = 4096;

void PushBytes_orva(benchmark::State& state) {
  for (auto _ : state) {
    orva::raw_vec::RawVecInner v = orva::raw_vec::RawVecInner::new_in(1);
    // Compiled code knows its buffer is not aliased by the bytes it stores,
    // so pointer and capacity live in registers between growths.
    char* p = static_cast<char*>(v.ptr);
    orva::usize cap = v.cap, len = 0;
    for (int i = 0; i < PUSHES; ++i) {
      if (ORVA_UNLIKELY(len == cap)) {
        v.grow_one({1, 1});
        p = static_cast<char*>(v.ptr);
        cap = v.cap;
      }
      p[len++] = static_cast<char>(i);
    }
    benchmark::DoNotOptimize(v.ptr);
    v.deallocate({1, 1});
  }
  state.SetItemsProcessed(state.iterations() * PUSHES);
}

void PushBytes_peer(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<char> v;
    for (int i = 0; i < PUSHES; ++i) v.push_back(static_cast<char>(i));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * PUSHES);
}

}  // namespace

BENCHMARK(PushBytes_orva)->Name("PushBytes/orva");
BENCHMARK(PushBytes_peer)->Name("PushBytes/peer");

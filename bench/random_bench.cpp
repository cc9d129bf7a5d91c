// Hash-key generation: the library's 16 insecure bytes as two keys against
// getrandom(GRND_INSECURE) called directly; both are one system call, so
// the ratio is the library's overhead around it.
#include <benchmark/benchmark.h>

#include <sys/random.h>

#include <cstring>

#include <orva/hash/random.hpp>
#include <orva/sys/random/linux.hpp>

namespace {

void Keys_orva(benchmark::State& state) {
  for (auto _ : state) {
    orva::sys::random::RandomKeys k = orva::sys::random::hashmap_random_keys();
    benchmark::DoNotOptimize(k);
  }
}

void Keys_peer(benchmark::State& state) {
  for (auto _ : state) {
    unsigned char b[16];
    if (getrandom(b, sizeof b, GRND_INSECURE) != 16) std::abort();
    unsigned long long k[2];
    std::memcpy(k, b, 16);
    benchmark::DoNotOptimize(k);
  }
}

// A new hashing state after the thread's first: no system call at all.
void NewState_orva(benchmark::State& state) {
  for (auto _ : state) {
    orva::hash::RandomState s = orva::hash::RandomState::new_();
    benchmark::DoNotOptimize(s);
  }
}

}  // namespace

BENCHMARK(Keys_orva)->Name("HashKeys/orva");
BENCHMARK(Keys_peer)->Name("HashKeys/peer");
BENCHMARK(NewState_orva)->Name("HashRandomStateNew");

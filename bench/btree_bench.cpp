// The ordered map with 10^6 random keys (64-bit integers and 24-byte byte
// strings): insert, lookup hit and miss, remove and in-order iteration,
// against std::map ("VsStd" pairs) and absl::btree_map ("VsAbsl" pairs).
// The "Bytes" benchmarks report heap bytes per entry (malloc's own count,
// headers included) as counters; their times mean nothing.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <orva/collections/btree/map.hpp>
#include <orva/ffi/os_str.hpp>

#if ORVA_BENCH_HAVE_ABSL
#include <absl/container/btree_map.h>
#endif

namespace {

using orva::u64;
// Number of entries in each map and of operations in each timed pass, so it also scales the
// items-per-second figure and divides the byte count in Bytes.
constexpr size_t N = 1000000;

// Keys are generated on the first call for a seed and kept until exit. References into the
// std::map stay valid when another seed is added, so a caller may hold the seed 1 and seed 2
// vectors together.
const std::vector<u64>& u64_keys(unsigned seed) {
  static std::map<unsigned, std::vector<u64>> cache;
  // operator[] creates an empty vector for a new seed, so empty() below means the keys have not
  // been generated yet.
  auto& v = cache[seed];
  if (v.empty()) {
    std::mt19937_64 rng(seed);
    v.resize(N);
    for (auto& k : v) k = rng();
  }
  return v;
}
// Works like u64_keys. At 24 bytes a key does not fit the inline buffer of std::string in
// libstdc++ or libc++, so every string key owns a heap block.
const std::vector<std::string>& str_keys(unsigned seed) {
  static std::map<unsigned, std::vector<std::string>> cache;
  auto& v = cache[seed];
  if (v.empty()) {
    std::mt19937_64 rng(seed);
    v.resize(N);
    for (auto& k : v) {
      k.resize(24);
      // Each character keeps the low 8 bits of one draw, so a key may contain zero bytes and its
      // length must always travel with it.
      for (auto& c : k) c = static_cast<char>(rng());
    }
  }
  return v;
}

// Adapters: one interface over the three maps and both key kinds.
struct OrvaU64 {
  orva::collections::BTreeMap<u64, u64> m;
  // The value equals the key, so if a key occurs twice the entry ends up the same whether the
  // later insert overwrites or is ignored.
  void insert(u64 k) { m.insert(k, k); }
  bool find(u64 k) const { return m.get(k) != nullptr; }
  void erase(u64 k) { m.remove(k); }
  // Reads every value so that the walk has a result that depends on each entry; the unsigned sum
  // may wrap.
  u64 sum() const {
    u64 s = 0;
    auto it = m.iter();
    while (auto e = it.next()) s += e->value;
    return s;
  }
};
// Relies only on emplace, find, erase and range-for, which std::map and absl::btree_map share, so
// one adapter serves both peers.
template <typename M>
struct StdLikeU64 {
  M m;
  void insert(u64 k) { m.emplace(k, k); }
  bool find(u64 k) const { return m.find(k) != m.end(); }
  void erase(u64 k) { m.erase(k); }
  u64 sum() const {
    u64 s = 0;
    for (auto& [k, v] : m) s += v;
    return s;
  }
};

// Passes the size explicitly because the random keys can contain zero bytes.
orva::ffi::OsStr osv(const std::string& s) {
  return orva::ffi::OsStr(orva::Bytes(s.data(), s.size()));
}
struct OrvaStr {
  orva::collections::BTreeMap<orva::ffi::OsString, u64> m;
  // An owning key is made for every insertion, just as emplace on the peer side copies the
  // std::string, so both sides pay for a key copy.
  void insert(const std::string& k) { m.insert(osv(k).to_owned(), 1); }
  bool find(const std::string& k) const { return m.get(osv(k)) != nullptr; }
  void erase(const std::string& k) { m.remove(osv(k)); }
  // Adds the key length as well as the value, so the walk has to read each key object too.
  // StdLikeStr::sum adds the same terms.
  u64 sum() const {
    u64 s = 0;
    auto it = m.iter();
    while (auto e = it.next()) s += e->value + e->key.len();
    return s;
  }
};
template <typename M>
struct StdLikeStr {
  M m;
  void insert(const std::string& k) { m.emplace(k, 1); }
  bool find(const std::string& k) const { return m.find(k) != m.end(); }
  void erase(const std::string& k) { m.erase(k); }
  u64 sum() const {
    u64 s = 0;
    for (auto& [k, v] : m) s += v + k.size();
    return s;
  }
};

// The measured loops are functions of their own, so that callgrind can
// count exactly them (--toggle-collect='*timed_*').
template <typename Map, typename Keys>
__attribute__((noinline)) Map* timed_insert(const Keys& keys) {
  // The map is handed back by pointer so that the caller decides when it is destroyed, outside the
  // measured function.
  Map* m = new Map;
  for (auto& k : keys) m->insert(k);
  return m;
}
// Same loop as timed_insert, but under a name that the callgrind pattern does not match, so
// building a map as set-up is not counted.
template <typename Map, typename Keys>
Map* build(const Keys& keys) {
  Map* m = new Map;
  for (auto& k : keys) m->insert(k);
  return m;
}
// The number of hits is returned so that every find has a used result; each call adds 0 or 1.
template <typename Map, typename Keys>
__attribute__((noinline)) size_t timed_lookup(const Map* m, const Keys& probes,
                                              const std::vector<size_t>& order) {
  size_t found = 0;
  for (size_t i : order) found += m->find(probes[i]);
  return found;
}
// Expects order to name every index once, which leaves the map empty at the end.
template <typename Map, typename Keys>
__attribute__((noinline)) void timed_remove(Map* m, const Keys& keys,
                                            const std::vector<size_t>& order) {
  for (size_t i : order) m->erase(keys[i]);
}
template <typename Map>
__attribute__((noinline)) u64 timed_iterate(const Map* m) {
  return m->sum();
}

template <typename Map, bool STR>
void Insert(benchmark::State& state) {
  // The lambda is called on the spot. if constexpr drops the branch for the other key type, so the
  // return type can be deduced, and const auto& avoids copying a million keys.
  const auto& keys = []() -> const auto& {
    if constexpr (STR)
      return str_keys(1);
    else
      return u64_keys(1);
  }
  ();
  for (auto _ : state) {
    Map* m = timed_insert<Map>(keys);
    benchmark::DoNotOptimize(m);
    // Freeing the entries is not part of insertion, so the clock stops before the map is deleted.
    state.PauseTiming();
    delete m;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

template <typename Map, bool STR, bool HIT>
void Lookup(benchmark::State& state) {
  const auto& keys = []() -> const auto& {
    if constexpr (STR)
      return str_keys(1);
    else
      return u64_keys(1);
  }
  ();
  // For a hit the probes are the inserted keys themselves. For a miss they come from seed 2, an
  // unrelated stream in which a 64-bit or 24-byte match with seed 1 is very unlikely.
  const auto& probes = []() -> const auto& {
    if constexpr (STR)
      return str_keys(HIT ? 1 : 2);
    else
      return u64_keys(HIT ? 1 : 2);
  }
  ();
  // One map serves all iterations, since lookups leave it unchanged.
  Map* m = build<Map>(keys);
  // Probes in an order unrelated to the insertion order.
  std::vector<size_t> order(N);
  // 7919 is prime and does not divide N = 2^6 * 5^6, so this visits each index exactly once. For
  // example i = 126 gives 997794 and i = 127 gives 1005713 % N = 5713.
  for (size_t i = 0; i < N; ++i) order[i] = (i * 7919) % N;
  for (auto _ : state) benchmark::DoNotOptimize(timed_lookup(m, probes, order));
  delete m;
  state.SetItemsProcessed(state.iterations() * N);
}

// Each pass empties its map, so a new one is built for every iteration with the clock stopped.
template <typename Map, bool STR>
void Remove(benchmark::State& state) {
  const auto& keys = []() -> const auto& {
    if constexpr (STR)
      return str_keys(1);
    else
      return u64_keys(1);
  }
  ();
  std::vector<size_t> order(N);
  // The same permutation as in Lookup, so keys are removed in neither insertion nor sorted order.
  for (size_t i = 0; i < N; ++i) order[i] = (i * 7919) % N;
  for (auto _ : state) {
    state.PauseTiming();
    Map* m = build<Map>(keys);
    state.ResumeTiming();
    timed_remove(m, keys, order);
    benchmark::DoNotOptimize(m);
    state.PauseTiming();
    delete m;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

// The map is filled in random key order, so neighbours in the iteration were usually allocated far
// apart in time, which is what the walk has to cope with.
template <typename Map, bool STR>
void Iterate(benchmark::State& state) {
  const auto& keys = []() -> const auto& {
    if constexpr (STR)
      return str_keys(1);
    else
      return u64_keys(1);
  }
  ();
  Map* m = build<Map>(keys);
  for (auto _ : state) benchmark::DoNotOptimize(timed_iterate(m));
  delete m;
  state.SetItemsProcessed(state.iterations() * N);
}

// Takes the growth of malloc's in-use byte count across one build. The keys are generated
// beforehand, so their own storage is not part of the difference.
template <typename Map, bool STR>
void Bytes(benchmark::State& state) {
  const auto& keys = []() -> const auto& {
    if constexpr (STR)
      return str_keys(1);
    else
      return u64_keys(1);
  }
  ();
  double per = 0;
  for (auto _ : state) {
    malloc_trim(0);
    size_t before = mallinfo2().uordblks;
    Map* m = build<Map>(keys);
    size_t after = mallinfo2().uordblks;
    // A growth of 64,000,000 bytes, for instance, reports 64 bytes per entry.
    per = static_cast<double>(after - before) / N;
    // Must come after the second reading, or the map's memory would already be gone from the
    // count.
    delete m;
  }
  state.counters["bytes_per_entry"] = per;
}

using StdU64 = StdLikeU64<std::map<u64, u64>>;
using StdStr = StdLikeStr<std::map<std::string, u64>>;
#if ORVA_BENCH_HAVE_ABSL
using AbslU64 = StdLikeU64<absl::btree_map<u64, u64>>;
using AbslStr = StdLikeStr<absl::btree_map<std::string, u64>>;
#endif

}  // namespace

// Registers every operation for one key kind as an orva/peer pair with a common name, such as
// BTreeU64InsertVsStd/orva and BTreeU64InsertVsStd/peer. STR has to agree with Kind (false for
// U64, true for Str), because it selects the key vector passed to the adapter.
#define ORVA_BTREE_ALL(Kind, STR, Peer, Vs)                                                  \
  BENCHMARK(Insert<Orva##Kind, STR>)                                                         \
      ->Name("BTree" #Kind "Insert" #Vs "/orva")                                             \
      ->Unit(benchmark::kMillisecond);                                                       \
  BENCHMARK(Insert<Peer, STR>)                                                               \
      ->Name("BTree" #Kind "Insert" #Vs "/peer")                                             \
      ->Unit(benchmark::kMillisecond);                                                       \
  BENCHMARK((Lookup<Orva##Kind, STR, true>))                                                 \
      ->Name("BTree" #Kind "LookupHit" #Vs "/orva")                                          \
      ->Unit(benchmark::kMillisecond);                                                       \
  BENCHMARK((Lookup<Peer, STR, true>))                                                       \
      ->Name("BTree" #Kind "LookupHit" #Vs "/peer")                                          \
      ->Unit(benchmark::kMillisecond);                                                       \
  BENCHMARK((Lookup<Orva##Kind, STR, false>))                                                \
      ->Name("BTree" #Kind "LookupMiss" #Vs "/orva")                                         \
      ->Unit(benchmark::kMillisecond);                                                       \
  BENCHMARK((Lookup<Peer, STR, false>))                                                      \
      ->Name("BTree" #Kind "LookupMiss" #Vs "/peer")                                         \
      ->Unit(benchmark::kMillisecond);                                                       \
  BENCHMARK(Remove<Orva##Kind, STR>)                                                         \
      ->Name("BTree" #Kind "Remove" #Vs "/orva")                                             \
      ->Unit(benchmark::kMillisecond);                                                       \
  BENCHMARK(Remove<Peer, STR>)                                                               \
      ->Name("BTree" #Kind "Remove" #Vs "/peer")                                             \
      ->Unit(benchmark::kMillisecond);                                                       \
  BENCHMARK(Iterate<Orva##Kind, STR>)                                                        \
      ->Name("BTree" #Kind "Iterate" #Vs "/orva")                                            \
      ->Unit(benchmark::kMillisecond);                                                       \
  BENCHMARK(Iterate<Peer, STR>)                                                              \
      ->Name("BTree" #Kind "Iterate" #Vs "/peer")                                            \
      ->Unit(benchmark::kMillisecond);                                                       \
  BENCHMARK(Bytes<Orva##Kind, STR>)->Name("BTree" #Kind "Bytes" #Vs "/orva")->Iterations(1); \
  BENCHMARK(Bytes<Peer, STR>)->Name("BTree" #Kind "Bytes" #Vs "/peer")->Iterations(1);

// The orva side is registered again for each peer, so every peer gets a complete set of pairs
// under its own suffix.
ORVA_BTREE_ALL(U64, false, StdU64, VsStd)
ORVA_BTREE_ALL(Str, true, StdStr, VsStd)
#if ORVA_BENCH_HAVE_ABSL
ORVA_BTREE_ALL(U64, false, AbslU64, VsAbsl)
ORVA_BTREE_ALL(Str, true, AbslStr, VsAbsl)
#endif

// The ordered map's node allocations, seen through the program's own
// allocation entry points. Each scenario prints one line:
//   "<scenario> live=N allocs=A frees=F" (N: blocks still allocated at the
// end, which must be 0) or "<scenario> FAIL <why>". Every free must name the
// size and alignment its block was allocated with (a node freed with the
// other kind's size is a FAIL).
//   churn        long random insert/remove sequence, then the map is dropped
//   strings      byte-string keys and values (their buffers count too)
//   drain        a map taken apart by value halfway, then dropped
//   panic_drop   a value destructor panics while the map is dropped
//   panic_insert a comparison panics in the middle of an insertion
//   lookups      searches and iteration allocate nothing
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <orva/collections/btree/map.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/panicking/hook.hpp>
#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

namespace {
long g_live, g_allocs, g_frees, g_bad_frees;

// Live blocks by address: an open-addressing table that itself allocates
// nothing (it sits inside the allocator).
struct Block {
  void* p;
  orva::usize size;
  orva::usize align;
};
constexpr orva::usize SLOTS = 1 << 17;
Block g_blocks[SLOTS];
void* const TOMB = reinterpret_cast<void*>(1);

orva::usize slot_of(void* p) {
  return (reinterpret_cast<orva::usize>(p) >> 4) * 0x9E3779B97F4A7C15ull >> (64 - 17);
}
void remember(void* p, orva::usize size, orva::usize align) {
  if (p == nullptr) return;
  for (orva::usize i = slot_of(p);; i = (i + 1) % SLOTS) {
    if (g_blocks[i].p == nullptr || g_blocks[i].p == TOMB) {
      g_blocks[i] = Block{p, size, align};
      return;
    }
  }
}
void forget(void* p, orva::usize size, orva::usize align) {
  for (orva::usize i = slot_of(p);; i = (i + 1) % SLOTS) {
    if (g_blocks[i].p == nullptr) break;
    if (g_blocks[i].p == p) {
      if (g_blocks[i].size != size || g_blocks[i].align != align) ++g_bad_frees;
      g_blocks[i].p = TOMB;
      return;
    }
  }
  ++g_bad_frees;  // never allocated here
}
}  // namespace

extern "C" {
void* __zelk_alloc(orva::usize size, orva::usize align) {
  ++g_live;
  ++g_allocs;
  void* p = __zelkc::__zdl_alloc(size, align);
  remember(p, size, align);
  return p;
}
void* __zelk_alloc_zeroed(orva::usize size, orva::usize align) {
  ++g_live;
  ++g_allocs;
  void* p = __zelkc::__zdl_alloc_zeroed(size, align);
  remember(p, size, align);
  return p;
}
void* __zelk_realloc(void* p, orva::usize old, orva::usize align, orva::usize new_size) {
  forget(p, old, align);
  void* q = __zelkc::__zdl_realloc(p, old, align, new_size);
  remember(q != nullptr ? q : p, q != nullptr ? new_size : old, align);
  return q;
}
void __zelk_dealloc(void* p, orva::usize size, orva::usize align) {
  --g_live;
  ++g_frees;
  forget(p, size, align);
  __zelkc::__zdl_dealloc(p, size, align);
}
}

namespace {

using orva::u64;
using orva::collections::BTreeMap;

std::string arg(int i) {
  using namespace orva::sys::args::unix::imp;
  return i < ARG_COUNT ? reinterpret_cast<const char*>(ARG_VALUES[i]) : "";
}

void report(const char* name, long base) {
  if (g_bad_frees != 0) std::printf("%s FAIL %ld frees with another size\n", name, g_bad_frees);
  std::printf("%s live=%ld allocs=%ld frees=%ld\n", name, g_live - base, g_allocs, g_frees);
}
void start() { g_allocs = g_frees = 0; }

struct Bomb {
  static inline int armed_id = -1;
  int id;
  explicit Bomb(int i) : id(i) {}
  Bomb(Bomb&& o) noexcept : id(o.id) { o.id = -2; }
  ~Bomb() noexcept(false) {
    if (id == armed_id) {
      armed_id = -1;
      orva::panicking::panic("bomb", ORVA_LOCATION());
    }
  }
};

struct Fragile {
  static inline bool armed = false;
  u64 v;
  friend bool operator<(const Fragile& a, const Fragile& b) {
    if (armed) orva::panicking::panic("compare", ORVA_LOCATION());
    return a.v < b.v;
  }
};

bool caught(const auto& f) {
  auto r = orva::panic::catch_unwind(f);
  if (r.is_ok()) return false;
  r.error().destroy();
  return true;
}

orva::ffi::OsString os(const std::string& s) {
  orva::ffi::OsString o;
  o.push(orva::ffi::OsStr(orva::Bytes(s.data(), s.size())));
  return o;
}

}  // namespace

static orva::i32 zelk_main() {
  std::string what = arg(1);
  orva::panicking::set_hook_fn([](const orva::panic::PanicHookInfo&) {});
  long base = g_live;
  start();
  if (what == "churn") {
    {
      BTreeMap<u64, u64> m;
      std::mt19937_64 rng(11);
      for (int i = 0; i < 200000; ++i) {
        u64 k = rng() % 20000;
        if (rng() % 3 != 0)
          m.insert(k, k);
        else
          m.remove(k);
      }
      // Every node the map holds is one live block.
      std::printf("entries=%zu\n", m.len());
    }
    report("churn", base);
  } else if (what == "strings") {
    {
      BTreeMap<orva::ffi::OsString, orva::Option<orva::ffi::OsString>> m;
      for (int i = 0; i < 5000; ++i) {
        std::string k = "KEY_" + std::to_string((i * 7919) % 3001);
        if (i % 4 == 3)
          m.remove(orva::ffi::OsStr(orva::Bytes(k.data(), k.size())));
        else
          m.insert(os(k), i % 2 ? orva::Option<orva::ffi::OsString>(os("v")) : orva::None);
      }
    }
    report("strings", base);
  } else if (what == "drain") {
    {
      BTreeMap<u64, u64> m;
      for (u64 k = 0; k < 5000; ++k) m.insert(k * 13 % 5000, k);
      auto it = std::move(m).into_iter();
      for (int i = 0; i < 2500; ++i) (void)it.next();
    }
    report("drain", base);
  } else if (what == "panic_drop") {
    bool panicked = caught([] {
      BTreeMap<u64, Bomb> m;
      for (int i = 0; i < 3000; ++i) m.insert(static_cast<u64>(i), Bomb(i));
      Bomb::armed_id = 1234;
    });
    if (!panicked) std::printf("panic_drop FAIL no panic\n");
    report("panic_drop", base);
  } else if (what == "panic_insert") {
    {
      BTreeMap<Fragile, orva::ffi::OsString> m;
      for (u64 k = 0; k < 2000; ++k) m.insert(Fragile{k * 2}, os("value"));
      Fragile::armed = true;
      bool panicked = caught([&] { m.insert(Fragile{777}, os("lost")); });
      Fragile::armed = false;
      if (!panicked || m.len() != 2000) std::printf("panic_insert FAIL\n");
      m.insert(Fragile{777}, os("kept"));
    }
    report("panic_insert", base);
  } else if (what == "lookups") {
    BTreeMap<u64, u64> m;
    for (u64 k = 0; k < 10000; ++k) m.insert(k * 3, k);
    long before = g_allocs;
    u64 sum = 0;
    for (u64 k = 0; k < 30000; ++k)
      if (const u64* v = m.get(k)) sum += *v;
    for (auto [k, v] : m) sum += v;
    auto r = m.range(orva::collections::Bound<u64>::included(100),
                     orva::collections::Bound<u64>::unbounded());
    while (auto e = r.next_back()) sum += e->value;
    std::printf("lookups allocs=%ld sum=%llu\n", g_allocs - before,
                static_cast<unsigned long long>(sum));
  }
  return 0;
}

ZELK_MAIN()

// Drives the allocation entry points for the whole-process allocation tests.
// Markers go to descriptor 2 with raw writes so they interleave correctly with
// the fault interposer's trace (which also goes to descriptor 2) and never
// allocate. Actions, by argv[1]:
//   paths       requests that must go to malloc or posix_memalign
//   realloc     aligned reallocation, copying; a failure keeps the old block
//   oom         an infallible 1 MiB buffer whose allocation fails
//   oom_twice   the default hook already ran once, then an allocation fails
//   overflow    an infallible reservation whose byte size overflows
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <orva/alloc.hpp>
#include <orva/raw_vec.hpp>
#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

namespace {

const char* g_action = "";

void mark(const char* s) { write(2, s, std::strlen(s)); }

orva::i32 paths() {
  using namespace __zelkc;
  struct {
    orva::usize size, align;
    const char* name;
  } reqs[] = {{24, 8, "24/8\n"},
              {24, 32, "24/32\n"},
              {4, 8, "4/8\n"},
              {16, 16, "16/16\n"},
              {8, 16, "8/16\n"}};
  for (auto& r : reqs) {
    mark(r.name);
    void* p = __zelk_alloc(r.size, r.align);
    if (reinterpret_cast<uintptr_t>(p) % r.align != 0) return 1;
    __zelk_dealloc(p, r.size, r.align);
    mark("zeroed\n");
    auto* z = static_cast<unsigned char*>(__zelk_alloc_zeroed(r.size, r.align));
    for (orva::usize i = 0; i < r.size; ++i)
      if (z[i] != 0) return 2;
    __zelk_dealloc(z, r.size, r.align);
  }
  mark("end\n");
  return 0;
}

orva::i32 realloc_aligned() {
  using namespace __zelkc;
  auto* p = static_cast<unsigned char*>(__zelk_alloc(64, 64));
  for (int i = 0; i < 64; ++i) p[i] = static_cast<unsigned char>(i);
  mark("grow\n");
  auto* q = static_cast<unsigned char*>(__zelk_realloc(p, 64, 64, 128));
  mark("grown\n");
  if (q == nullptr || reinterpret_cast<uintptr_t>(q) % 64 != 0) return 1;
  for (int i = 0; i < 64; ++i)
    if (q[i] != i) return 2;
  // With the interposer refusing requests of 200 bytes or more, the next
  // growth fails and must leave the block as it was.
  mark("fail\n");
  void* r = __zelk_realloc(q, 128, 64, 256);
  mark("failed\n");
  if (r != nullptr) return 3;
  for (int i = 0; i < 64; ++i)
    if (q[i] != i) return 4;
  __zelk_dealloc(q, 128, 64);
  return 0;
}

orva::i32 zelk_main() {
  using namespace orva::sys::args::unix::imp;
  if (ARG_COUNT > 1) g_action = reinterpret_cast<const char*>(ARG_VALUES[1]);
  if (!std::strcmp(g_action, "paths")) return paths();
  if (!std::strcmp(g_action, "realloc")) return realloc_aligned();
  if (!std::strcmp(g_action, "oom")) {
    auto v = orva::raw_vec::RawVecInner::with_capacity(1 << 20, {1, 1});
    return v.ptr != nullptr ? 10 : 11;  // unreachable: the allocation fails
  }
  if (!std::strcmp(g_action, "oom_twice")) {
    orva::alloc::default_alloc_error_hook({100, 8});
    orva::raw_vec::RawVecInner::with_capacity(1 << 20, {1, 1});
    return 10;
  }
  if (!std::strcmp(g_action, "overflow")) {
    orva::raw_vec::RawVecInner v = orva::raw_vec::RawVecInner::new_in(8);
    v.reserve(0, orva::usize{1} << 61, {8, 8});
    return 10;
  }
  return 20;
}

}  // namespace

ZELK_MAIN()

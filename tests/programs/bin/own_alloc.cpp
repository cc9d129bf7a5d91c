// A program that supplies its own allocation entry points: the library must
// route its allocations to them through the dynamic symbol table.
#include <cstdio>
#include <cstdlib>

#include <orva/alloc.hpp>
#include <orva/raw_vec.hpp>
#include <zmain.hpp>

static int g_allocs, g_reallocs, g_deallocs;

extern "C" {
void* __zelk_alloc(orva::usize size, orva::usize align) {
  ++g_allocs;
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}
void* __zelk_realloc(void* p, orva::usize, orva::usize, orva::usize new_size) {
  ++g_reallocs;
  return std::realloc(p, new_size);
}
void __zelk_dealloc(void* p, orva::usize, orva::usize) {
  ++g_deallocs;
  std::free(p);
}
}

static orva::i32 zelk_main() {
  // Start-up allocates too (the main thread's stack-guard entry); only what
  // follows is counted.
  int allocs = g_allocs, reallocs = g_reallocs, deallocs = g_deallocs;
  auto v = orva::raw_vec::RawVecInner::new_in(1);
  for (int i = 0; i < 3; ++i) v.grow_one({1, 1});
  v.deallocate({1, 1});
  std::printf("alloc=%d realloc=%d dealloc=%d\n", g_allocs - allocs, g_reallocs - reallocs,
              g_deallocs - deallocs);
  return 0;
}

ZELK_MAIN()

/*
 * Hands out byte buffers and takes over file mappings, recording each in a list that the
 * destructor walks to give the memory back.
 */
#include "hosted/backtrace/symbolize/stash.hpp"

#include <sys/mman.h>

#include <orva/alloc.hpp>

namespace orva::backtrace::symbolize {

Stash::~Stash() {
  // The layout has to repeat the size and the alignment of 1 that allocate asked for.
  for (const Region& r : buffers_.as_slice()) alloc::dealloc(r.ptr, alloc::Layout{r.len, 1});
  for (const Region& r : mmaps_.as_slice()) ::munmap(r.ptr, r.len);
}

Option<MutBytes> Stash::allocate(usize size) {
  if (size == 0) return MutBytes();
  void* p = alloc::alloc(alloc::Layout{size, 1});
  if (!p) return None;
  buffers_.push(Region{p, size});
  return MutBytes(static_cast<u8*>(p), size);
}

Bytes Stash::cache_mmap(Mmap&& map) {
  Bytes b = map.bytes();
  if (b.len == 0) return b;
  mmaps_.push(Region{const_cast<u8*>(b.ptr), b.len});
  // From here the stash alone unmaps the region; b was taken earlier because release clears the
  // map's pointer and length.
  map.release();
  return b;
}

}  // namespace orva::backtrace::symbolize

// The per-thread destructor list used when the C library cannot run
// thread-local destructors itself.
#pragma once

#include <orva/config.hpp>
#include <orva/sys/thread_local/destructors.hpp>

namespace orva::sys::thread_local_::destructors::linux_like {

struct FallbackList {
  struct Pair {
    void* object;
    Dtor dtor;
  };
  isize borrow;  // 0 free, -1 borrowed mutably
  usize cap;
  Pair* pairs;
  usize len;

  // Frees the array (system allocator) and leaves the list empty.
  void release_storage();
};

extern thread_local FallbackList FALLBACK;

}  // namespace orva::sys::thread_local_::destructors::linux_like

// Registration of thread-local destructors: the C library's list when it has
// one, otherwise a per-thread list drained by the exit hook.
#include <orva/sys/thread_local/destructors.hpp>

#include <orva/alloc.hpp>
#include <orva/raw_vec.hpp>

#include "hosted/rt/fatal.hpp"
#include "hosted/sys/thread_local/fallback_list.hpp"

// Weak: a C library without it leaves the address null.
extern "C" int __cxa_thread_atexit_impl(void (*dtor)(void*), void* obj, void* dso_symbol)
    __attribute__((weak));
// This object's handle, so the C library keeps it loaded while destructors of
// it are pending.
extern "C" void* __dso_handle __attribute__((visibility("hidden")));

namespace orva::sys::thread_local_::destructors::linux_like {

thread_local FallbackList FALLBACK = {0, 0, nullptr, 0};

namespace {

constexpr usize PAIR_SIZE = sizeof(FallbackList::Pair);
constexpr usize PAIR_ALIGN = alignof(FallbackList::Pair);

// The growth rule of every vector, on the system allocator: the program's
// global allocator may itself be what registers thread-locals.
void grow(FallbackList& l) {
  usize want = l.len + 1;
  usize cap = l.cap * 2 > want ? l.cap * 2 : want;
  usize min = raw_vec::min_non_zero_cap(PAIR_SIZE);
  if (cap < min) cap = min;
  usize bytes = cap * PAIR_SIZE;
  void* p = l.cap == 0 ? __zelkc::__zdl_alloc(bytes, PAIR_ALIGN)
                       : __zelkc::__zdl_realloc(l.pairs, l.cap * PAIR_SIZE, PAIR_ALIGN, bytes);
  if (p == nullptr) alloc::handle_alloc_error(alloc::Layout{bytes, PAIR_ALIGN});
  l.pairs = static_cast<FallbackList::Pair*>(p);
  l.cap = cap;
}

}  // namespace

void register_(void* object, Dtor dtor) {
  if (&__cxa_thread_atexit_impl != nullptr) {
    __cxa_thread_atexit_impl(dtor, object, &__dso_handle);
    return;
  }
  FallbackList& l = FALLBACK;
  // Taken while the list grows, so a registration from inside the system
  // allocator lands here.
  if (l.borrow != 0)
    rt::report_fatal_and_abort("the System allocator may not use TLS with destructors");
  l.borrow = -1;
  guard::key::enable();
  if (l.len == l.cap) grow(l);
  l.pairs[l.len++] = FallbackList::Pair{object, dtor};
  l.borrow = 0;
}

void FallbackList::release_storage() {
  if (cap != 0) __zelkc::__zdl_dealloc(pairs, cap * PAIR_SIZE, PAIR_ALIGN);
  pairs = nullptr;
  cap = 0;
  len = 0;
}

}  // namespace orva::sys::thread_local_::destructors::linux_like

// What a new thread is handed: its handle and the boxed start callable, and
// the callable types that cross between a program and the spawn machinery.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/thread/thread.hpp>

namespace orva::thread::lifecycle {

// An owned heap callable without arguments or result, called at most once:
// {object, table}. The table starts with destructor, size and alignment.
struct FnOnceVTable {
  void (*drop_in_place)(void*);
  usize size;
  usize align;
  // Calls the value and destroys it, also when the call unwinds. The storage
  // stays allocated; the caller frees it.
  void (*call_once)(void* self);
};
static_assert(offsetof(FnOnceVTable, call_once) == 24);

struct BoxFnOnce {
  void* data;
  const FnOnceVTable* vtable;

  template <typename F>
  static BoxFnOnce make(F f);

  // Calls and consumes the callable; the storage is released even when the
  // call unwinds.
  void call() const {
    struct Free {
      const BoxFnOnce* b;
      ~Free() { b->free_storage(); }
    } free_on_exit{this};
    vtable->call_once(data);
  }
  // Destroys the callable without calling it.
  void destroy() const {
    struct Free {
      const BoxFnOnce* b;
      ~Free() { b->free_storage(); }
    } free_on_exit{this};
    if (vtable->drop_in_place != nullptr) vtable->drop_in_place(data);
  }
  void free_storage() const {
    if (vtable->size != 0) alloc::dealloc(data, alloc::Layout{vtable->size, vtable->align});
  }
};
static_assert(sizeof(BoxFnOnce) == 16 && std::is_trivially_copyable_v<BoxFnOnce>);

namespace detail {
template <typename F>
struct FnOnceImpl {
  static void drop(void* p) { static_cast<F*>(p)->~F(); }
  static void call_once(void* p) {
    struct Drop {
      F* f;
      ~Drop() { f->~F(); }
    } d{static_cast<F*>(p)};
    (*d.f)();
  }
  static constexpr FnOnceVTable table{std::is_trivially_destructible_v<F> ? nullptr : &drop,
                                      sizeof(F), alignof(F), &call_once};
};
}  // namespace detail

template <typename F>
BoxFnOnce BoxFnOnce::make(F f) {
  F* p = boxed::box_new<F>(std::move(f));
  return BoxFnOnce{p, &detail::FnOnceImpl<F>::table};
}

// The heap record (global allocator) a new thread receives. The new thread
// frees it once it has taken the callable out; when creation fails the
// creator destroys it: the handle reference is released and the callable
// destroyed uncalled.
struct ThreadInit {
  thread::Thread handle;  // one strong reference
  BoxFnOnce start;

  // Takes over the reference and the callable.
  static ThreadInit* make(thread::Thread handle, BoxFnOnce start);
  // Releases everything without running the callable.
  ORVA_EXPORT static void destroy(ThreadInit* init);
};
static_assert(sizeof(ThreadInit) == 24 && offsetof(ThreadInit, start) == 8);

inline constexpr alloc::Layout THREAD_INIT_LAYOUT{sizeof(ThreadInit), alignof(ThreadInit)};

inline ThreadInit* ThreadInit::make(thread::Thread handle, BoxFnOnce start) {
  return new (boxed::box_new_uninit(THREAD_INIT_LAYOUT)) ThreadInit{handle, start};
}

}  // namespace orva::thread::lifecycle

namespace orva::thread::lifecycle::spawn_unchecked {
// The default stack size of new threads as the spawning front end decided
// it; 0: not decided yet. The library itself never reads or writes it.
ORVA_EXPORT extern constinit std::atomic<usize> MIN;
}  // namespace orva::thread::lifecycle::spawn_unchecked

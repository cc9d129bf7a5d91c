// Spawn hooks: callables that run in the parent whenever a thread is
// spawned, each returning a callable that runs at the start of the child.
// A child inherits its parent's hooks for its own spawns.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/panic/location.hpp>
#include <orva/thread/lifecycle.hpp>
#include <orva/thread/thread.hpp>
#include <orva/vec.hpp>

namespace orva::thread::spawnhook {

// A hook: shared by every thread that inherited it, so it is only ever
// called through a const object. Table: destructor, size, alignment, call.
struct HookVTable {
  void (*drop_in_place)(void*);
  usize size;
  usize align;
  lifecycle::BoxFnOnce (*call)(const void* self, const thread::Thread* child);
};
static_assert(offsetof(HookVTable, call) == 24);

struct BoxHook {
  void* data;
  const HookVTable* vtable;

  template <typename F>
  static BoxHook make(F f);
  void destroy() const {
    if (vtable->drop_in_place != nullptr) vtable->drop_in_place(data);
    if (vtable->size != 0) alloc::dealloc(data, alloc::Layout{vtable->size, vtable->align});
  }
};
static_assert(sizeof(BoxHook) == 16);

// One list node, reference-counted: counts first, then the payload.
struct SpawnHook {
  std::atomic<usize> strong;
  std::atomic<usize> weak;
  BoxHook hook;
  SpawnHook* next;  // one strong reference, or null
};
static_assert(offsetof(SpawnHook, hook) == 16 && offsetof(SpawnHook, next) == 32 &&
              sizeof(SpawnHook) == 40);

// A list head: one strong reference to the first node, or null. Lists never
// change once built; a snapshot is another reference to the same node.
struct SpawnHooks {
  SpawnHook* first;
};
static_assert(sizeof(SpawnHooks) == 8);

// Releases the reference `first` holds. Iterative: a node is freed only when
// this was its last reference, and the walk stops at the first node that is
// still shared, so long lists cannot exhaust the stack.
ORVA_EXPORT void drop_hooks(SpawnHook* first);

inline constexpr u8 SLOT_UNUSED = 0;
inline constexpr u8 SLOT_IN_USE = 1;  // destructor registered
inline constexpr u8 SLOT_DESTROYED = 2;

struct SpawnHooksSlot {
  SpawnHooks hooks;
  u8 state;
};
static_assert(sizeof(SpawnHooksSlot) == 16 && offsetof(SpawnHooksSlot, state) == 8);

// The calling thread's hook list.
ORVA_EXPORT extern constinit thread_local SpawnHooksSlot SPAWN_HOOKS;

// What the parent collected for a child: the snapshot the child inherits and
// the callables the hooks returned, in list order.
struct ChildSpawnHooks {
  SpawnHooks hooks;
  vec::Vec<lifecycle::BoxFnOnce> to_run;

  ChildSpawnHooks() : hooks{nullptr} {}
  ChildSpawnHooks(SpawnHooks h, vec::Vec<lifecycle::BoxFnOnce>&& v)
      : hooks(h), to_run(std::move(v)) {}
  ChildSpawnHooks(ChildSpawnHooks&& o) noexcept : hooks(o.hooks), to_run(std::move(o.to_run)) {
    o.hooks.first = nullptr;
  }
  ChildSpawnHooks(const ChildSpawnHooks&) = delete;
  ChildSpawnHooks& operator=(const ChildSpawnHooks&) = delete;
  ChildSpawnHooks& operator=(ChildSpawnHooks&& o) noexcept {
    if (this != &o) {
      discard();
      hooks = o.hooks;
      o.hooks.first = nullptr;
      to_run = std::move(o.to_run);
    }
    return *this;
  }
  // Unrun callables are destroyed uncalled; the snapshot is released.
  ~ChildSpawnHooks() { discard(); }

  // In the new thread, before its own code: installs the snapshot as this
  // thread's hooks (releasing the list it replaces) and calls the callables
  // in order. Panics with the thread-local access error if this thread's
  // local data is already destroyed.
  ORVA_EXPORT void run() &&;

 private:
  ORVA_EXPORT void discard();
};

// In the parent: calls every hook of the current thread with the new
// thread's handle. In a thread whose local data is gone, no hooks run.
ORVA_EXPORT ChildSpawnHooks run_spawn_hooks(const thread::Thread& child);

// Puts `hook` in front of the current thread's list. Panics with the
// thread-local access error after the thread's local data was destroyed.
ORVA_EXPORT void add_spawn_hook_boxed(BoxHook hook, const panic::Location& loc);

namespace detail {
template <typename F>
struct HookImpl {
  static void drop(void* p) { static_cast<F*>(p)->~F(); }
  static lifecycle::BoxFnOnce call(const void* p, const thread::Thread* child) {
    return lifecycle::BoxFnOnce::make((*static_cast<const F*>(p))(*child));
  }
  static constexpr HookVTable table{std::is_trivially_destructible_v<F> ? nullptr : &drop,
                                    sizeof(F), alignof(F), &call};
};
}  // namespace detail

template <typename F>
BoxHook BoxHook::make(F f) {
  F* p = boxed::box_new<F>(std::move(f));
  return BoxHook{p, &detail::HookImpl<F>::table};
}

// Registers `hook` for every thread spawned from now on by this thread and by
// the threads those inherit it in. `hook(const Thread&)` runs in the parent
// and returns a callable without arguments that runs first in the child.
// Hooks must be safe to call from several threads at once.
template <typename F>
ORVA_INLINE void add_spawn_hook(F hook, const panic::Location& loc) {
  add_spawn_hook_boxed(BoxHook::make(std::move(hook)), loc);
}

}  // namespace orva::thread::spawnhook

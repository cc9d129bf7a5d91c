#include <orva/sys/thread_local/destructors.hpp>
#include <orva/thread/local.hpp>
#include <orva/thread/spawnhook.hpp>

namespace orva::thread::spawnhook {

constinit thread_local SpawnHooksSlot SPAWN_HOOKS = {{nullptr}, SLOT_UNUSED};

namespace {

constexpr alloc::Layout NODE_LAYOUT{sizeof(SpawnHook), alignof(SpawnHook)};

void slot_dtor(void*) {
  SPAWN_HOOKS.state = SLOT_DESTROYED;
  SpawnHook* first = SPAWN_HOOKS.hooks.first;
  SPAWN_HOOKS.hooks.first = nullptr;
  drop_hooks(first);
}

ORVA_INLINE void register_slot() {
  sys::thread_local_::destructors::linux_like::register_(&SPAWN_HOOKS, &slot_dtor);
  SPAWN_HOOKS.state = SLOT_IN_USE;
}

// A second reference to a node (or null).
ORVA_INLINE SpawnHook* share(SpawnHook* n) {
  if (n != nullptr) {
    usize old = n->strong.fetch_add(1, std::memory_order_relaxed);
    if (ORVA_UNLIKELY(static_cast<isize>(old + 1) <= 0)) __builtin_trap();
  }
  return n;
}

}  // namespace

void drop_hooks(SpawnHook* node) {
  while (node != nullptr) {
    if (node->strong.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    BoxHook hook = node->hook;
    SpawnHook* next = node->next;
    // Weak references are never handed out, so the node goes with its last
    // strong one.
    alloc::dealloc(node, NODE_LAYOUT);
    // If the hook's destructor unwinds, the rest of the list is still
    // released on the way out.
    struct Rest {
      SpawnHook** next;
      ~Rest() {
        if (*next != nullptr) drop_hooks(*next);
      }
    } rest{&next};
    hook.destroy();
    node = next;
    next = nullptr;
  }
}

void add_spawn_hook_boxed(BoxHook hook, const panic::Location& loc) {
  SpawnHooksSlot& slot = SPAWN_HOOKS;
  if (slot.state == SLOT_DESTROYED) {
    hook.destroy();
    local::panic_access_error(loc);
  }
  if (slot.state == SLOT_UNUSED) register_slot();
  // The new node takes over the slot's reference to the old head.
  slot.hooks.first =
      new (boxed::box_new_uninit(NODE_LAYOUT)) SpawnHook{{1}, {1}, hook, slot.hooks.first};
}

ChildSpawnHooks run_spawn_hooks(const thread::Thread& child) {
  SpawnHooksSlot& slot = SPAWN_HOOKS;
  if (slot.state == SLOT_DESTROYED) return ChildSpawnHooks();
  if (slot.state == SLOT_UNUSED) register_slot();
  ChildSpawnHooks out(SpawnHooks{share(slot.hooks.first)}, vec::Vec<lifecycle::BoxFnOnce>());
  SpawnHook* n = out.hooks.first;
  if (n == nullptr) return out;
  out.to_run.reserve(4);
  for (; n != nullptr; n = n->next) out.to_run.push(n->hook.vtable->call(n->hook.data, &child));
  return out;
}

void ChildSpawnHooks::run() && {
  SpawnHooksSlot& slot = SPAWN_HOOKS;
  if (slot.state == SLOT_DESTROYED) local::panic_access_error(ORVA_LOCATION());
  if (slot.state == SLOT_UNUSED) register_slot();
  SpawnHook* old = slot.hooks.first;
  slot.hooks.first = hooks.first;
  hooks.first = nullptr;
  drop_hooks(old);
  // A callable that unwinds leaves the later ones to be destroyed uncalled.
  struct Pending {
    vec::Vec<lifecycle::BoxFnOnce> v;
    usize next = 0;
    ~Pending() {
      while (next < v.len()) v[next++].destroy();
    }
  } pending{std::move(to_run)};
  while (pending.next < pending.v.len()) pending.v[pending.next++].call();
}

void ChildSpawnHooks::discard() {
  SpawnHook* first = hooks.first;
  hooks.first = nullptr;
  struct List {
    SpawnHook* first;
    ~List() { drop_hooks(first); }
  } list{first};
  usize n = to_run.len();
  lifecycle::BoxFnOnce* fns = to_run.data();
  to_run.set_len(0);
  for (usize i = 0; i < n; ++i) fns[i].destroy();
}

}  // namespace orva::thread::spawnhook

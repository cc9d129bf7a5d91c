// The panic hook registry: a reader-writer lock around the hook value. Every
// panic holds it for reading while its hook runs; set_hook and take_hook
// write.
#pragma once

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/panic.hpp>
#include <orva/sys/sync/rwlock/futex.hpp>

namespace orva::panicking {

// An owned hook callable: {object, table}; a null object is the default hook.
struct HookVTable {
  void (*drop_in_place)(void*);
  usize size;
  usize align;
  void (*call)(const void* self, const panic::PanicHookInfo& info);
};
struct BoxHook {
  void* data;
  const HookVTable* vtable;

  bool is_default() const { return data == nullptr; }
  void operator()(const panic::PanicHookInfo& info) const;
  void destroy() const {
    if (data == nullptr) return;
    if (vtable->drop_in_place != nullptr) vtable->drop_in_place(data);
    if (vtable->size != 0) alloc::dealloc(data, alloc::Layout{vtable->size, vtable->align});
  }

  // A hook made from any C++ callable taking `const PanicHookInfo&`.
  template <typename F>
  static BoxHook make(F f);
};
static_assert(sizeof(BoxHook) == 16 && offsetof(HookVTable, call) == 24);

// The default hook: the report line on standard error (or the thread's output
// capture) and the backtrace or the note.
ORVA_EXPORT void default_hook(const panic::PanicHookInfo& info);

namespace detail {
template <typename F>
struct HookImpl {
  static void drop(void* p) { static_cast<F*>(p)->~F(); }
  static void call(const void* p, const panic::PanicHookInfo& info) {
    (*static_cast<const F*>(p))(info);
  }
  static constexpr HookVTable table{&drop, sizeof(F), alignof(F), &call};
};
}  // namespace detail

template <typename F>
BoxHook BoxHook::make(F f) {
  F* p = boxed::box_new<F>(std::move(f));
  return BoxHook{p, &detail::HookImpl<F>::table};
}

inline void BoxHook::operator()(const panic::PanicHookInfo& info) const {
  if (data == nullptr)
    default_hook(info);
  else
    vtable->call(data, info);
}

struct HookSlot {
  sys::sync::rwlock::futex::RwLock lock;
  BoxHook hook;  // a null object: the default hook
};

ORVA_EXPORT extern HookSlot HOOK;

// Replaces the custom hook; panics on a panicking thread (the new hook is then
// destroyed while that panic unwinds).
ORVA_EXPORT void set_hook(BoxHook hook);
// Removes the custom hook and returns it (a callable running default_hook if
// none was set); panics on a panicking thread.
ORVA_EXPORT BoxHook take_hook();

// C++ front end: any callable taking `const PanicHookInfo&`.
template <typename F>
void set_hook_fn(F f) {
  set_hook(BoxHook::make(std::move(f)));
}

}  // namespace orva::panicking

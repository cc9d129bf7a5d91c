// The panic hook registry: a reader-writer lock around the hook value. Every
// panic holds it for reading while its hook runs; set_hook and take_hook
// write.
#pragma once

#include <orva/panicking.hpp>
#include <orva/sys/sync/rwlock/futex.hpp>

namespace orva::panicking {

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

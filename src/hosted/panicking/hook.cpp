// The hook registry and running the hook.
#include <orva/panicking.hpp>
#include <orva/panicking/hook.hpp>

#include "hosted/panicking/hook.hpp"

namespace orva::panicking {

HookSlot HOOK{};

namespace {

struct ReadGuard {
  sys::sync::rwlock::futex::RwLock* l;
  ~ReadGuard() { l->read_unlock(); }
};
struct WriteGuard {
  sys::sync::rwlock::futex::RwLock* l;
  ~WriteGuard() { l->write_unlock(); }
};

// Destroys a hook that could not be installed, also while the refusal
// unwinds.
struct HookGuard {
  BoxHook hook;
  ~HookGuard() { hook.destroy(); }
};

ORVA_NORETURN ORVA_COLD void refuse_from_panicking_thread(const panic::Location& loc) {
  panic("cannot modify the panic hook from a panicking thread", loc);
}

void call_default(const void*, const panic::PanicHookInfo& info) { default_hook(info); }
constexpr HookVTable DEFAULT_HOOK_CALLABLE{nullptr, 0, 1, &call_default};

}  // namespace

void run_hook(panic::PanicPayload payload, const panic::Location& location, bool may_unwind,
              bool suppress_backtrace) {
  HOOK.lock.read();
  // Released also when the hook unwinds (a foreign exception, a resumed
  // payload).
  ReadGuard guard{&HOOK.lock};
  panic::PanicHookInfo info{payload.get(), &location, may_unwind, suppress_backtrace};
  HOOK.hook(info);
}

void set_hook(BoxHook hook) {
  HookGuard incoming{hook};
  if (panicking()) refuse_from_panicking_thread(ORVA_LOCATION());
  BoxHook previous;
  {
    HOOK.lock.write();
    WriteGuard guard{&HOOK.lock};
    previous = HOOK.hook;
    HOOK.hook = hook;
  }
  incoming.hook = BoxHook{nullptr, nullptr};
  // Destroyed after the lock is released: its destructor may panic.
  previous.destroy();
}

BoxHook take_hook() {
  if (panicking()) refuse_from_panicking_thread(ORVA_LOCATION());
  BoxHook previous;
  {
    HOOK.lock.write();
    WriteGuard guard{&HOOK.lock};
    previous = HOOK.hook;
    HOOK.hook = BoxHook{nullptr, nullptr};
  }
  if (previous.is_default()) {
    // A callable of size 0: its object pointer only has to be non-null.
    return BoxHook{reinterpret_cast<void*>(1), &DEFAULT_HOOK_CALLABLE};
  }
  return previous;
}

}  // namespace orva::panicking

// The current thread: its identity and its handle, found through two
// thread-local words.
#pragma once

#include <orva/config.hpp>
#include <orva/rt.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>
#include <orva/thread/id.hpp>
#include <orva/thread/thread.hpp>

namespace orva::thread::current {

// 0: no handle yet; 1: handle being created; 2: the thread's local data has
// been destroyed (final); anything larger: the payload address of the current
// thread's record, for which this slot owns one strong reference.
ORVA_EXPORT extern constinit thread_local usize CURRENT;

inline constexpr usize NONE = 0;
inline constexpr usize BUSY = 1;
inline constexpr usize DESTROYED = 2;

// Creates the handle for a caller that found CURRENT at `state` (0, 1 or 2).
// 1 means creation re-entered itself: fatal report. 2: panic.
ORVA_EXPORT ORVA_NOINLINE thread::Thread init_current(usize state);

// A new strong reference to the current thread's handle.
ORVA_INLINE thread::Thread current() {
  usize v = CURRENT;
  if (ORVA_LIKELY(v > DESTROYED))
    return thread::Thread::from_raw(reinterpret_cast<const thread::Inner*>(v)).clone();
  return init_current(v);
}

// As `current`, but after the thread's local data was destroyed a fresh,
// unregistered, unnamed handle with the thread's identity.
ORVA_EXPORT thread::Thread current_or_unnamed();

// The current thread's identity; assigns one on first use, never allocates.
ORVA_INLINE ::orva::thread::id::ThreadId current_id() { return {id::get_or_init()}; }

// Installs `t` as the handle of the calling, newly started thread; the slot
// takes over the reference. The thread must have no handle yet and no other
// identity, otherwise "current thread handle already set during thread
// spawn" is reported and the process aborts.
ORVA_EXPORT void set_current(thread::Thread t);

// Calls `f(Option<Str>)` with the current thread's name: the handle's name,
// or "main" on the main thread, or none. Never creates a handle, never
// assigns an identity and never allocates, so it is usable in any state.
template <typename F>
ORVA_INLINE decltype(auto) with_current_name(F&& f) {
  usize v = CURRENT;
  if (v > DESTROYED)
    return f(thread::Thread::from_raw(reinterpret_cast<const thread::Inner*>(v)).name());
  u64 main_id = rt::MAIN_THREAD_ID;
  if (main_id != 0 && id::ID == main_id) return f(Option<Str>(Str("main")));
  return f(Option<Str>());
}

}  // namespace orva::thread::current

/*
 * Keeps the calling thread's handle in one word, CURRENT, holding either a state (NONE, BUSY,
 * DESTROYED) or the address of the handle's record. The slot owns one reference, installed by
 * set_current or made on demand by init_current, and drop_current gives it back at thread exit.
 */
#include <orva/panicking.hpp>
#include <orva/sys/thread_local/destructors.hpp>
#include <orva/thread/current.hpp>

#include "hosted/rt/fatal.hpp"
#include "hosted/thread/current.hpp"

namespace orva::thread::current {

constinit thread_local usize CURRENT = NONE;

namespace {

using thread::Thread;
using thread::ThreadGuard;

ORVA_INLINE usize as_slot(const Thread& t) { return reinterpret_cast<usize>(t.as_raw()); }

}  // namespace

Thread init_current(usize state) {
  if (state == NONE) {
    CURRENT = BUSY;
    // If anything below unwinds, the guard releases the new handle and the
    // slot stays BUSY: a later call reports re-entrance rather than hand out
    // a half-made handle.
    ThreadGuard handle(Thread::new_(current_id(), None));
    // Arms the exit hook that later releases the slot's reference.
    sys::thread_local_::guard::key::enable();
    Thread slot_ref = handle.get().clone();
    CURRENT = as_slot(slot_ref);
    return handle.release();
  }
  if (state == BUSY)
    rt::report_fatal_and_abort(
        "init_current() was re-entrant, which indicates a bug in the Zelk threading "
        "implementation");
  if (state == DESTROYED)
    panicking::panic(
        "use of orva::thread::current() is not possible after the thread's local data has been "
        "destroyed",
        ORVA_LOCATION());
  return Thread::from_raw(reinterpret_cast<const thread::Inner*>(state)).clone();
}

Thread current_or_unnamed() {
  usize v = CURRENT;
  // The states sort no higher than DESTROYED, so a larger word is a record address.
  if (v > DESTROYED) return Thread::from_raw(reinterpret_cast<const thread::Inner*>(v)).clone();
  // This handle is not stored: each call after teardown makes a new one.
  if (v == DESTROYED) return Thread::new_(current_id(), None);
  return init_current(v);
}

void set_current(Thread t) {
  u64 have = id::ID;
  // A thread that already has an id accepts only a handle carrying the same id.
  if (CURRENT != NONE || (have != 0 && have != t.id().value))
    rt::report_fatal_and_abort("current thread handle already set during thread spawn");
  if (have == 0) id::ID = t.id().value;
  sys::thread_local_::guard::key::enable();
  CURRENT = as_slot(t);
}

void drop_current() {
  usize v = CURRENT;
  if (v <= DESTROYED) return;
  // Marked before the drop, so the slot never holds the address of a released record.
  CURRENT = DESTROYED;
  Thread::from_raw(reinterpret_cast<const thread::Inner*>(v)).drop();
}

}  // namespace orva::thread::current

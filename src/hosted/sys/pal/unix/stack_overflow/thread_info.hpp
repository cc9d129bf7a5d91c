// The process-wide registry of stack-guard ranges that the overflow handler
// consults. The handler may not touch thread-local storage, so entries are
// keyed by the address of the thread's errno slot, the one thread-specific
// value a signal handler can obtain safely.
//
// Locking: changes hold THREAD_INFO_SETUP_LOCK (a mutex) and then the spin
// word THREAD_INFO_SPIN; the handler takes only the spin word. So at most one
// changer ever contends for the spin word, and only with a signal handler.
// The spin word holds its owner's errno-slot address, which lets the handler
// recognise a fault on the very thread that is changing the map.
#pragma once

#include <atomic>
#include <cerrno>

#include <orva/config.hpp>
#include <orva/string.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::sys::pal::unix::stack_overflow::thread_info {

struct ThreadInfo {
  Option<string::String> name;
  usize guard_start;  // inclusive
  usize guard_end;    // exclusive
  i64 tid;
};

ORVA_INLINE usize errno_slot() { return reinterpret_cast<usize>(__errno_location()); }

// Inserts or replaces the calling thread's entry.
void set_current_info(usize guard_start, usize guard_end);
// Removes the calling thread's entry, if any.
void remove_current_info();

// For the signal handler.
enum class SpinResult : u8 { Acquired, HeldByCaller, Exhausted };
SpinResult spin_lock_in_handler(usize me);
void spin_unlock();
// The entry of `key`; valid while the spin word is held.
const ThreadInfo* lookup_locked(usize key);

}  // namespace orva::sys::pal::unix::stack_overflow::thread_info

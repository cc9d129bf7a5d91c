// Panic counting: how many panics are in progress in the process and on this
// thread. The zero test is inline because compiled code performs it.
#pragma once

#include <atomic>

#include <orva/config.hpp>

namespace orva::panicking::panic_count {

// Bits 0-62: panics in progress in the process. Bit 63: every later panic
// aborts without running the hook (set in a forked child before exec).
inline constexpr u64 ALWAYS_ABORT_BIT = 1ULL << 63;
ORVA_EXPORT extern std::atomic<u64> GLOBAL_PANIC_COUNT;

enum class PanicEntryVerdict : u8 { AbortAlways = 0, AbortNested = 1, Proceed = 2 };

// Counts a panic that starts; `run_panic_hook` tells whether the hook will run.
ORVA_EXPORT PanicEntryVerdict increase(bool run_panic_hook);
// Counts a panic that was caught.
ORVA_EXPORT void decrease();
ORVA_EXPORT void finished_panic_hook();
// This thread's panics in progress.
ORVA_EXPORT usize get_count();
ORVA_EXPORT bool is_zero_slow_path();

// One relaxed load when no thread is panicking.
ORVA_INLINE bool count_is_zero() {
  if (ORVA_LIKELY((GLOBAL_PANIC_COUNT.load(std::memory_order_relaxed) & ~ALWAYS_ABORT_BIT) == 0))
    return true;
  return is_zero_slow_path();
}

}  // namespace orva::panicking::panic_count

namespace orva::panicking {
// True while this thread is unwinding a panic.
ORVA_INLINE bool panicking() { return !panic_count::count_is_zero(); }
}  // namespace orva::panicking

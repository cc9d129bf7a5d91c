// Panics in progress, process-wide and per thread.
#include <orva/panicking.hpp>

namespace orva::panicking::panic_count {

std::atomic<u64> GLOBAL_PANIC_COUNT{0};

namespace {
// Zero at thread start. `in_hook` is true only while this thread runs the
// panic hook, so a panic inside the hook can be told from a nested one.
struct ThreadPanicState {
  usize count;
  bool in_hook;
};
thread_local ThreadPanicState THREAD_PANIC_STATE{0, false};
}  // namespace

PanicEntryVerdict increase(bool run_panic_hook) {
  u64 previous = GLOBAL_PANIC_COUNT.fetch_add(1, std::memory_order_relaxed);
  if (previous & ALWAYS_ABORT_BIT) return PanicEntryVerdict::AbortAlways;
  ThreadPanicState& state = THREAD_PANIC_STATE;
  if (state.in_hook) return PanicEntryVerdict::AbortNested;
  state.count += 1;
  state.in_hook = run_panic_hook;
  return PanicEntryVerdict::Proceed;
}

void decrease() {
  GLOBAL_PANIC_COUNT.fetch_sub(1, std::memory_order_relaxed);
  ThreadPanicState& state = THREAD_PANIC_STATE;
  state.count -= 1;
  state.in_hook = false;
}

void finished_panic_hook() { THREAD_PANIC_STATE.in_hook = false; }

usize get_count() { return THREAD_PANIC_STATE.count; }

bool is_zero_slow_path() { return THREAD_PANIC_STATE.count == 0; }

}  // namespace orva::panicking::panic_count

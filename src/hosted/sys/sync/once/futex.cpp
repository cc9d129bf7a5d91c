#include <orva/sys/sync/once/futex.hpp>

#include <orva/panicking.hpp>
#include <orva/sys/pal/unix/futex.hpp>

namespace orva::sys::sync::once::futex {

using pal::unix::futex::futex_wait;
using pal::unix::futex::futex_wake_all;

// Lives on the runner's stack while the initialiser runs. Its destructor also
// runs when the initialiser unwinds, leaving the once poisoned.
struct CompletionGuard {
  std::atomic<u32>* state;
  u32 state_on_release;
  ~CompletionGuard();
};

namespace {

ORVA_NORETURN ORVA_COLD void poisoned_panic(const panic::Location& loc) {
  panicking::panic("Once instance has previously been poisoned", loc);
}

// One round of waiting for a running initialiser: announces this waiter in
// the queued bit unless it is already set, then sleeps while the word still
// reads `s`. Leaves in `s` the word to decide on next; a lost race to set the
// bit only refreshes it.
void wait_queued(std::atomic<u32>& state, u32& s) {
  if (!(s & QUEUED)) {
    // Acquire on success too: GCC refuses a failure order stronger than the
    // success order, and on x86-64 both are the same locked instruction.
    if (!state.compare_exchange_weak(s, s | QUEUED, std::memory_order_acquire,
                                     std::memory_order_acquire))
      return;
    s |= QUEUED;
  }
  futex_wait(&state, s, nullptr);
  s = state.load(std::memory_order_acquire);
}

}  // namespace

CompletionGuard::~CompletionGuard() {
  // The swap clears the queued bit together with publishing the outcome.
  u32 old = state->exchange(state_on_release, std::memory_order_release);
  if (old & QUEUED) futex_wake_all(state);
}

void Once::call(bool proceed_if_poisoned, OnceFn f, const panic::Location& loc) {
  u32 s = state.load(std::memory_order_acquire);
  for (;;) {
    switch (s & STATE_MASK) {
      case COMPLETE:
        return;
      case POISONED:
        if (!proceed_if_poisoned) poisoned_panic(loc);
        [[fallthrough]];
      case INCOMPLETE: {
        if (!state.compare_exchange_weak(s, RUNNING | (s & QUEUED), std::memory_order_acquire,
                                         std::memory_order_acquire))
          continue;
        CompletionGuard guard{&state, POISONED};
        OnceState once_state{COMPLETE, (s & STATE_MASK) == POISONED};
        f.vtable->call(f.data, &once_state);
        guard.state_on_release = once_state.final_state;
        return;
      }
      default:  // RUNNING
        wait_queued(state, s);
    }
  }
}

void Once::wait(bool proceed_if_poisoned, const panic::Location& loc) {
  u32 s = state.load(std::memory_order_acquire);
  for (;;) {
    if ((s & STATE_MASK) == COMPLETE) return;
    if ((s & STATE_MASK) == POISONED && !proceed_if_poisoned) poisoned_panic(loc);
    wait_queued(state, s);
  }
}

}  // namespace orva::sys::sync::once::futex

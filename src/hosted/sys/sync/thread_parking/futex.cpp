#include <orva/sys/sync/thread_parking/futex.hpp>

namespace orva::sys::sync::thread_parking::futex {

namespace fx = ::orva::sys::pal::unix::futex;

void Parker::park_parked() {
  for (;;) {
    fx::futex_wait(&state, PARKED, nullptr);
    // Only an unpark moves the word away from PARKED; anything else that
    // ended the wait (a signal, a stale wake-up) sleeps again.
    u32 expected = NOTIFIED;
    if (state.compare_exchange_strong(expected, EMPTY, std::memory_order_acquire,
                                      std::memory_order_relaxed))
      return;
  }
}

void Parker::park_timeout(::orva::time::Duration timeout) {
  if (state.fetch_sub(1, std::memory_order_acquire) == NOTIFIED) return;
  fx::futex_wait(&state, PARKED, &timeout);
  // A token and a time-out look the same to the caller; either way the word
  // is emptied, consuming a token that arrived meanwhile.
  state.exchange(EMPTY, std::memory_order_acquire);
}

}  // namespace orva::sys::sync::thread_parking::futex

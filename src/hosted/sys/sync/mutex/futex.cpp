#include <orva/sys/sync/mutex/futex.hpp>

namespace orva::sys::sync::mutex::futex {

namespace {

// Loads only, so the cache line stays shared while the holder works. Stops on
// 0 (worth a try) or 2 (others already sleep: join them rather than spin).
u32 spin(const std::atomic<u32>& word) {
  u32 state = word.load(std::memory_order_relaxed);
  for (int i = 0; i < 100 && state == LOCKED; ++i) {
    __builtin_ia32_pause();
    state = word.load(std::memory_order_relaxed);
  }
  return state;
}

}  // namespace

void Mutex::lock_contended() {
  u32 state = spin(futex);
  if (state == UNLOCKED && futex.compare_exchange_strong(state, LOCKED, std::memory_order_acquire,
                                                         std::memory_order_relaxed))
    return;
  for (;;) {
    if (state != CONTENDED && futex.exchange(CONTENDED, std::memory_order_acquire) == UNLOCKED)
      return;
    pal::unix::futex::futex_wait(&futex, CONTENDED, nullptr);
    state = spin(futex);
  }
}

void Mutex::wake() { pal::unix::futex::futex_wake(&futex); }

}  // namespace orva::sys::sync::mutex::futex

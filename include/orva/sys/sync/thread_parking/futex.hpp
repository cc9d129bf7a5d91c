// The one-word parker inside every thread handle. Only the owning thread
// parks on it; any thread may unpark it. The word's values are a contract
// with compiled code, which unparks inline:
//    0  empty: no token, nobody parked
//    1  notified: one unpark token waits to be consumed (unparks do not add up)
//   -1  parked: the owner is (about to be) asleep on the word
// Parking subtracts 1, so a waiting token is consumed by the same atomic
// instruction that would otherwise announce the sleep. The token is handed
// over with a release swap and taken with acquire operations: what the
// unparking thread wrote before unparking is visible to the woken owner.
#pragma once

#include <atomic>

#include <orva/config.hpp>
#include <orva/sys/pal/unix/futex.hpp>
#include <orva/time.hpp>

namespace orva::sys::sync::thread_parking::futex {

inline constexpr u32 EMPTY = 0;
inline constexpr u32 NOTIFIED = 1;
inline constexpr u32 PARKED = static_cast<u32>(-1);

struct Parker {
  std::atomic<u32> state{EMPTY};

  constexpr Parker() = default;
  Parker(const Parker&) = delete;
  Parker& operator=(const Parker&) = delete;

  // Owner only. Returns once a token was consumed; never spuriously. With a
  // token waiting this is one atomic instruction.
  ORVA_INLINE void park() {
    if (ORVA_LIKELY(state.fetch_sub(1, std::memory_order_acquire) == NOTIFIED)) return;
    park_parked();
  }
  // Owner only. Returns after a token, the time-out or a spurious wake-up;
  // the word is empty afterwards in every case. A token already waiting
  // returns without reading any clock.
  ORVA_EXPORT void park_timeout(::orva::time::Duration timeout);

  // Leaves a token; wakes the owner if it sleeps. No system call unless the
  // owner is parked.
  ORVA_INLINE void unpark() {
    if (state.exchange(NOTIFIED, std::memory_order_release) == PARKED)
      ::orva::sys::pal::unix::futex::futex_wake(&state);
  }

  // The sleeping half of `park`, entered with the word at PARKED.
  ORVA_EXPORT ORVA_NOINLINE void park_parked();
};
static_assert(sizeof(Parker) == 4 && alignof(Parker) == 4);

}  // namespace orva::sys::sync::thread_parking::futex

#include <orva/sync/barrier.hpp>

#include <sched.h>

#include <atomic>

#include <orva/fmt/builders.hpp>
#include <orva/sys/pal/unix/futex.hpp>

namespace orva::sync::barrier {

namespace {

// Low bit of the release counter: a waiter sleeps on the counter, or is about
// to. The leader makes the wake-up system call only when it is set, so a
// round in which everybody was still spinning costs no system call.
constexpr u32 SLEEPERS = 1;
// Before sleeping a waiter checks a few times with the pause hint (the round
// may complete within the cache-line transfers of the last arrivals), then
// yields a few times: on a machine with more runnable threads than cores, the
// thread that has not arrived yet may be the one waiting for this core, and a
// futex sleep and wake-up costs far more than these yields.
constexpr int PAUSES = 16;
constexpr int YIELDS = 16;

}  // namespace

// Arrivals take tickets from `count`, which never goes back to 0: ticket t
// belongs to generation t / n and the generation is complete once n * (t / n
// + 1) tickets are out. That makes arrival one fetch-and-add instead of a
// mutex contended by every party, and release a matter of the counter alone:
// a waiter leaves once the counter passes the end of its own generation,
// however many later generations run (more threads than the party size
// simply fill the next ones). The leader is the holder of each generation's
// last ticket, as the last thread to take the mutex would be. The counter is
// 64 bits wide, so its wrap-around (where a party size that is no power of 2
// would shift the generation bounds) lies centuries of arrivals away.
//
// The condition variable's word serves as the release counter sleepers wait
// on; the mutex word and `generation` stay 0.
BarrierWaitResult Barrier::wait() {
  const usize n = party_size_;
  if (n <= 1) return BarrierWaitResult{true};
  std::atomic_ref<usize> tickets(lock_.get_mut().count);
  std::atomic<u32>& releases = cvar_.raw().futex;

  // Acquire and release both: the fetch-and-adds form one release sequence,
  // so whoever reads the last ticket of a generation has seen everything the
  // generation's threads did before arriving.
  const usize ticket = tickets.fetch_add(1, std::memory_order_acq_rel);
  const usize end = ticket - ticket % n + n;
  if (end - ticket == 1) {
    // Bumping the counter clears the sleepers bit in the same step: a waiter
    // that sets it afterwards belongs to a later generation and will be woken
    // by that generation's leader.
    u32 seen = releases.load(std::memory_order_relaxed);
    while (!releases.compare_exchange_weak(seen, (seen + 2) & ~SLEEPERS, std::memory_order_release,
                                           std::memory_order_relaxed)) {
    }
    if (seen & SLEEPERS) sys::pal::unix::futex::futex_wake_all(&releases);
    return BarrierWaitResult{true};
  }

  auto released = [&] {
    return static_cast<isize>(tickets.load(std::memory_order_acquire) - end) >= 0;
  };
  for (int i = 0; i < PAUSES; ++i) {
    if (released()) return BarrierWaitResult{false};
    __builtin_ia32_pause();
  }
  for (int i = 0; i < YIELDS; ++i) {
    if (released()) return BarrierWaitResult{false};
    sched_yield();
  }
  for (;;) {
    // The release counter is read before the tickets: a leader bumps it only
    // after taking its ticket, so either the tickets show the release or the
    // futex sees the counter move (or is woken after it moved).
    u32 seen = releases.load(std::memory_order_acquire);
    if (released()) return BarrierWaitResult{false};
    if (!(seen & SLEEPERS) &&
        !releases.compare_exchange_strong(seen, seen | SLEEPERS, std::memory_order_relaxed))
      continue;
    sys::pal::unix::futex::futex_wait(&releases, seen | SLEEPERS, nullptr);
  }
}

}  // namespace orva::sync::barrier

namespace orva::fmt {

Result Debug<sync::barrier::Barrier>::fmt(const sync::barrier::Barrier&, Formatter& f) {
  return f.debug_struct("Barrier").finish_non_exhaustive();
}

Result Debug<sync::barrier::BarrierWaitResult>::fmt(const sync::barrier::BarrierWaitResult& r,
                                                    Formatter& f) {
  return f.debug_struct("BarrierWaitResult").field("is_leader", r.is_leader_).finish();
}

}  // namespace orva::fmt

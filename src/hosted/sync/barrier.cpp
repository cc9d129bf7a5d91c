#include <orva/sync/barrier.hpp>

#include <atomic>

#include <orva/fmt/builders.hpp>
#include <orva/sys/pal/unix/futex.hpp>

namespace orva::sync::barrier {

// Arrivals count under the mutex, and the last one opens the next generation
// and bumps the condition variable's counter, as a mutex-and-condvar barrier
// does. The waiters, though, sleep on that counter without handing the
// mutex back and forth: they watch the generation word directly, so a
// release wakes them all at once instead of queueing them on the mutex one
// by one. Results are the same: the last arrival leads, and nobody leaves a
// generation before it is complete.
BarrierWaitResult Barrier::wait() {
  sys::sync::mutex::futex::Mutex& m = lock_.raw();
  BarrierState& st = lock_.get_mut();  // under `m` from here
  std::atomic<u32>& seq = cvar_.raw().futex;
  std::atomic_ref<usize> generation(st.generation);

  m.lock();
  usize mine = generation.load(std::memory_order_relaxed);
  st.count += 1;
  if (st.count < party_size_) {
    // Read before unlocking: a release after the unlock changes the counter,
    // so the sleep below cannot miss it.
    u32 seen = seq.load(std::memory_order_relaxed);
    m.unlock();
    for (;;) {
      sys::pal::unix::futex::futex_wait(&seq, seen, nullptr);
      // The acquire pairs with the leader's release increment: a counter
      // that moved past `seen` shows the new generation too.
      seen = seq.load(std::memory_order_acquire);
      if (generation.load(std::memory_order_acquire) != mine) return BarrierWaitResult{false};
    }
  }
  st.count = 0;
  generation.store(mine + 1, std::memory_order_release);
  seq.fetch_add(1, std::memory_order_release);
  m.unlock();
  sys::pal::unix::futex::futex_wake_all(&seq);
  return BarrierWaitResult{true};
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

#include <orva/sync/barrier.hpp>

#include <orva/fmt/builders.hpp>

namespace orva::sync::barrier {

BarrierWaitResult Barrier::wait() {
  auto g = lock_.lock();
  usize mine = g->generation;
  g->count += 1;
  if (g->count < party_size_) {
    // Re-checked under the mutex: a release of this generation cannot be
    // missed, even when the barrier is reused at once and the count moves
    // on.
    cvar_.wait_while(g, [mine](const BarrierState& s) { return s.generation == mine; });
    return BarrierWaitResult{false};
  }
  g->count = 0;
  g->generation = mine + 1;
  cvar_.notify_all();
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

// A barrier: `wait` blocks until `n` threads have called it, then releases
// them all at once. Exactly one caller of every round, the last to arrive,
// is told it is the leader. The barrier is reusable at once: a round is a
// generation, and waiters wait for their own generation to end.
//
//   orva::sync::Barrier b(4);
//   if (b.wait().is_leader()) { /* once per round */ }
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/sync/nonpoison/condvar.hpp>
#include <orva/sync/nonpoison/mutex.hpp>

namespace orva::sync::barrier {

// The mutex-and-condvar form of the state. `Barrier::wait` keeps the layout
// but runs without the mutex: `count` holds arrival tickets that are never
// reset (generation = ticket / party size) and `generation` stays 0.
struct BarrierState {
  usize count;       // threads arrived in the current generation
  usize generation;  // wraps
};

struct BarrierWaitResult {
  bool is_leader_;
  bool is_leader() const { return is_leader_; }
};
static_assert(sizeof(BarrierWaitResult) == 1);

class Barrier {
 public:
  // A barrier for 0 or 1 threads never blocks: every caller leads.
  constexpr explicit Barrier(usize n) : lock_(BarrierState{0, 0}), party_size_(n) {}
  Barrier(const Barrier&) = delete;
  Barrier& operator=(const Barrier&) = delete;

  ORVA_EXPORT BarrierWaitResult wait();

  usize party_size() const { return party_size_; }

 private:
  nonpoison::Mutex<BarrierState> lock_;
  nonpoison::Condvar cvar_;
  usize party_size_;
};
static_assert(sizeof(Barrier) == 40);

}  // namespace orva::sync::barrier

namespace orva::sync {
using barrier::Barrier;
using barrier::BarrierWaitResult;
}  // namespace orva::sync

namespace orva::fmt {
// Barrier { .. }
template <>
struct Debug<sync::barrier::Barrier> {
  ORVA_EXPORT static Result fmt(const sync::barrier::Barrier& b, Formatter& f);
};
// BarrierWaitResult { is_leader: true }
template <>
struct Debug<sync::barrier::BarrierWaitResult> {
  ORVA_EXPORT static Result fmt(const sync::barrier::BarrierWaitResult& r, Formatter& f);
};
}  // namespace orva::fmt

// The futex once. One word; its low two bits are the state, bit 2 marks
// sleepers:
//   3  incomplete: nothing has run, nobody runs (the initial value)
//   2  poisoned: an earlier run unwound or asked to poison; nobody runs
//   1  running: one thread runs the initialiser now
//   0  complete: final; the completion test is a comparison with zero
//   +4 queued: someone sleeps on the word and must be woken by the runner
// Compiled code performs the completion test inline (one acquire load); only
// the slow paths are library functions.
#pragma once

#include <atomic>

#include <orva/config.hpp>
#include <orva/panic/location.hpp>

namespace orva::sys::sync::once::futex {

inline constexpr u32 COMPLETE = 0;
inline constexpr u32 RUNNING = 1;
inline constexpr u32 POISONED = 2;
inline constexpr u32 INCOMPLETE = 3;
inline constexpr u32 QUEUED = 4;
inline constexpr u32 STATE_MASK = 3;

// Handed to the initialiser. `final_state` is what the run leaves behind when
// it returns normally; setting it to POISONED makes the run count as failed.
struct OnceState {
  u32 final_state;
  bool poisoned;

  bool was_poisoned() const { return poisoned; }
  void poison() { final_state = POISONED; }
};
static_assert(sizeof(OnceState) == 8 && offsetof(OnceState, poisoned) == 4);

// A reference to the initialiser: {object, table}; the table starts with
// destructor, size and alignment, then the call.
struct OnceFnVTable {
  void (*drop_in_place)(void*);
  usize size;
  usize align;
  void (*call)(void*, OnceState*);
};
struct OnceFn {
  void* data;
  const OnceFnVTable* vtable;
};
static_assert(sizeof(OnceFn) == 16 && offsetof(OnceFnVTable, call) == 24);

template <typename F>
struct OnceFnTable {
  static void call(void* f, OnceState* s) { (*static_cast<F*>(f))(*s); }
  static void drop(void* f) { static_cast<F*>(f)->~F(); }
  static constexpr OnceFnVTable table{&drop, sizeof(F), alignof(F), &call};
};
template <typename F>
OnceFn once_fn(F& f) {
  return OnceFn{&f, &OnceFnTable<F>::table};
}

struct Once {
  std::atomic<u32> state{INCOMPLETE};

  constexpr Once() = default;
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  ORVA_INLINE bool is_completed() const {
    return state.load(std::memory_order_acquire) == COMPLETE;
  }

  // Runs `f` here unless another thread completes the once first; returns
  // once it is complete. A poisoned once panics at `loc` unless
  // `proceed_if_poisoned`, in which case `f` runs again with `poisoned` set.
  ORVA_EXPORT ORVA_COLD void call(bool proceed_if_poisoned, OnceFn f, const panic::Location& loc);
  // Blocks until the once is complete without ever running anything.
  ORVA_EXPORT ORVA_COLD void wait(bool proceed_if_poisoned, const panic::Location& loc);
};
static_assert(sizeof(Once) == 4 && alignof(Once) == 4);

}  // namespace orva::sys::sync::once::futex

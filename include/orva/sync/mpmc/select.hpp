// The states of a wait context's selection word. A waiting operation is
// selected exactly once: the first compare-exchange away from WAITING wins.
//   0  waiting: nothing has happened yet
//   1  aborted: the wait timed out (or was given up)
//   2  disconnected: the channel closed while waiting
//   any other value: the token of the operation that completed, an address
#pragma once

#include <orva/config.hpp>

namespace orva::sync::mpmc::select {

struct Selected {
  usize value;

  static constexpr Selected waiting() { return {0}; }
  static constexpr Selected aborted() { return {1}; }
  static constexpr Selected disconnected() { return {2}; }
  // An operation is named by the address of something that lives on the
  // waiting thread's stack for the duration of the wait.
  static Selected operation(const void* token) { return {reinterpret_cast<usize>(token)}; }

  constexpr bool is_waiting() const { return value == 0; }
  constexpr bool is_aborted() const { return value == 1; }
  constexpr bool is_disconnected() const { return value == 2; }
  constexpr bool is_operation() const { return value > 2; }
  friend constexpr bool operator==(Selected a, Selected b) { return a.value == b.value; }
};
static_assert(sizeof(Selected) == sizeof(usize));

}  // namespace orva::sync::mpmc::select

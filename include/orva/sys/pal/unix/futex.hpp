// Process-private futex operations on a 32-bit word. Every blocking primitive
// of the library sleeps through these three calls.
#pragma once

#include <atomic>

#include <orva/config.hpp>

namespace orva::time {
struct Duration;
}  // namespace orva::time

namespace orva::sys::pal::unix::futex {

using Futex = std::atomic<u32>;
static_assert(sizeof(Futex) == 4 && alignof(Futex) == 4);

// Sleeps while `*word == expected`, at most `timeout` when given (measured on
// CLOCK_MONOTONIC against an absolute deadline, so EINTR does not stretch it).
// Returns false only when the time-out expired.
ORVA_EXPORT bool futex_wait(const Futex* word, u32 expected, const ::orva::time::Duration* timeout);
// Wakes one sleeper; true if one was woken.
ORVA_EXPORT bool futex_wake(const Futex* word);
ORVA_EXPORT void futex_wake_all(const Futex* word);

}  // namespace orva::sys::pal::unix::futex

// Durations and the two clocks. `Duration` is freestanding and its arithmetic
// is inline; reading a clock is one clock_gettime call in the hosted layer.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/sys/pal/unix/time.hpp>
#include <orva/sys/time/unix.hpp>
#include <orva/time/duration.hpp>

namespace orva::time {
using sys::time::unix::Instant;
using sys::time::unix::SystemTime;
using sys::time::unix::SystemTimeError;
inline constexpr SystemTime UNIX_EPOCH = SystemTime{sys::pal::unix::time::Timespec{0, 0}};
}  // namespace orva::time

namespace orva::fmt {
// `Instant { tv_sec: S, tv_nsec: N }`, likewise `SystemTime`.
template <>
struct Debug<time::Instant> {
  ORVA_EXPORT static Result fmt(const time::Instant& v, Formatter& f);
};
template <>
struct Debug<time::SystemTime> {
  ORVA_EXPORT static Result fmt(const time::SystemTime& v, Formatter& f);
};
template <>
struct Display<time::SystemTimeError> {
  ORVA_EXPORT static Result fmt(const time::SystemTimeError& e, Formatter& f);
};
}  // namespace orva::fmt

// Clock reads. The kernel never reports a failure or an out-of-range
// nanosecond field for the clocks used here, so either is treated as an
// impossible state and panics.
#include <time.h>

#include <orva/time.hpp>

namespace orva::sys::pal::unix::time {

Timespec Timespec::now(int clock) {
  struct timespec ts;
  if (clock_gettime(clock, &ts) == -1)
    panicking::panic("called `Result::unwrap()` on an `Err` value", ORVA_LOCATION());
  if (ts.tv_nsec < 0 || ts.tv_nsec >= static_cast<long>(NANOS_PER_SEC))
    panicking::panic("called `Result::unwrap()` on an `Err` value", ORVA_LOCATION());
  return Timespec{static_cast<i64>(ts.tv_sec), static_cast<u32>(ts.tv_nsec)};
}

}  // namespace orva::sys::pal::unix::time

namespace orva::sys::time::unix {

Instant Instant::now() { return Instant{Timespec::now(CLOCK_MONOTONIC)}; }
SystemTime SystemTime::now() { return SystemTime{Timespec::now(CLOCK_REALTIME)}; }

}  // namespace orva::sys::time::unix

#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>

namespace orva::fmt {

namespace {
Result timespec_struct(Formatter& f, Str name, const sys::pal::unix::time::Timespec& t) {
  return f.debug_struct(name).field("tv_sec", DynDebug::of(t.tv_sec)).field("tv_nsec", DynDebug::of(t.tv_nsec)).finish();
}
}  // namespace

Result Debug<orva::time::Instant>::fmt(const orva::time::Instant& v, Formatter& f) {
  return timespec_struct(f, "Instant", v.t);
}
Result Debug<orva::time::SystemTime>::fmt(const orva::time::SystemTime& v, Formatter& f) {
  return timespec_struct(f, "SystemTime", v.t);
}

}  // namespace orva::fmt

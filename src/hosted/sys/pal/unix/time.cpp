// Clock reads. The kernel never reports a failure or an out-of-range
// nanosecond field for the clocks used here, so either is treated as an
// impossible state and panics.
#include <time.h>

#include <orva/fmt/builders.hpp>
#include <orva/panicking.hpp>
#include <orva/time.hpp>

namespace orva::sys::pal::unix::time {

orva::io::Result<Timespec> Timespec::new_(i64 s, i64 ns) {
  if (ns < 0 || ns >= static_cast<i64>(NANOS_PER_SEC))
    return Err{orva::io::Error::from_static_message(orva::io::messages::INVALID_TIMESTAMP)};
  return Timespec{s, static_cast<u32>(ns)};
}

namespace {

ORVA_NORETURN ORVA_COLD void unwrap_failed(const orva::io::Error& e) {
  orva::result::unwrap_failed(orva::result::UNWRAP_FAILED_MESSAGE, fmt::DynDebug::of(e),
                              ORVA_LOCATION());
}

}  // namespace

Timespec Timespec::now(int clock) {
  struct timespec ts;
  if (clock_gettime(clock, &ts) == -1) unwrap_failed(orva::io::Error::last_os_error());
  auto t = new_(static_cast<i64>(ts.tv_sec), static_cast<i64>(ts.tv_nsec));
  if (t.is_err()) unwrap_failed(t.error());
  return t.value();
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
  return f.debug_struct(name)
      .field("tv_sec", DynDebug::of(t.tv_sec))
      .field("tv_nsec", DynDebug::of(t.tv_nsec))
      .finish();
}
}  // namespace

Result Debug<orva::time::Instant>::fmt(const orva::time::Instant& v, Formatter& f) {
  return timespec_struct(f, "Instant", v.t);
}
Result Debug<orva::time::SystemTime>::fmt(const orva::time::SystemTime& v, Formatter& f) {
  return timespec_struct(f, "SystemTime", v.t);
}

}  // namespace orva::fmt

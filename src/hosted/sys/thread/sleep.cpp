/*
 * Blocks the calling thread on the monotonic clock, either for a duration or until a deadline, and
 * can yield the processor instead. Both sleeps resume after a signal: the first carries the
 * unslept remainder into its next pass, the second waits for the same deadline again.
 */
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include <orva/fmt.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panicking.hpp>

#include "hosted/sys/thread/functions.hpp"

namespace orva::sys::thread::unix {

void sleep(::orva::time::Duration d) {
  u64 secs = d.secs;
  long nsecs = static_cast<long>(d.nanos);
  while (secs > 0 || nsecs > 0) {
    // A duration longer than the largest time_t is slept in pieces.
    struct timespec ts;
    // With secs = 2^63 + 4, the first pass sleeps INT64_MAX seconds and leaves 5 for the next.
    ts.tv_sec = secs < u64(INT64_MAX) ? static_cast<time_t>(secs) : INT64_MAX;
    ts.tv_nsec = nsecs;
    secs -= static_cast<u64>(ts.tv_sec);
    // On EINTR the call overwrites ts with the time left. Errors arrive as the return value, not
    // in errno.
    int r = ::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts);
    if (r == 0) {
      nsecs = 0;
    } else if (r == EINTR) {
      // A signal handler ran: sleep what remains, so signals never shorten
      // a sleep.
      secs += static_cast<u64>(ts.tv_sec);
      nsecs = ts.tv_nsec;
    } else {
      int eintr = EINTR;
      panicking::assert_failed(panicking::AssertKind::Eq, r, eintr, None, ORVA_LOCATION());
    }
  }
}

void sleep_until(::orva::time::Instant deadline) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline.t.tv_sec);
  ts.tv_nsec = static_cast<long>(deadline.t.tv_nsec);
  for (;;) {
    // The deadline is absolute, so a restart needs no arithmetic, and one already past returns at
    // once.
    int r = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    if (r == 0) return;
    if (r != EINTR) {
      int eintr = EINTR;
      panicking::assert_failed(panicking::AssertKind::Eq, r, eintr,
                               Option<fmt::Arguments>(fmt::Arguments::from_str(
                                   "timespec is in range,\n                         "
                                   "clockid is valid and kernel should support it")),
                               ORVA_LOCATION());
    }
  }
}

void yield_now() { (void)::sched_yield(); }

}  // namespace orva::sys::thread::unix

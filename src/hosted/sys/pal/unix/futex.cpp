#include <orva/sys/pal/unix/futex.hpp>

#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orva::sys::pal::unix::futex {

namespace {

constexpr long NANOS_PER_SEC = 1'000'000'000;

// now(CLOCK_MONOTONIC) + timeout, or false if that does not fit a timespec;
// an unrepresentable deadline means the wait is unbounded.
bool deadline_after(const Timeout& t, struct timespec* out) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (t.secs > static_cast<u64>(INT64_MAX) ||
      now.tv_sec > INT64_MAX - static_cast<i64>(t.secs))
    return false;
  i64 sec = now.tv_sec + static_cast<i64>(t.secs);
  long nsec = now.tv_nsec + static_cast<long>(t.nanos);
  if (nsec >= NANOS_PER_SEC) {
    if (sec == INT64_MAX) return false;
    sec += 1;
    nsec -= NANOS_PER_SEC;
  }
  out->tv_sec = sec;
  out->tv_nsec = nsec;
  return true;
}

}  // namespace

bool futex_wait(const Futex* word, u32 expected, const Timeout* timeout) {
  struct timespec deadline;
  const struct timespec* dl = nullptr;
  if (timeout != nullptr && deadline_after(*timeout, &deadline)) dl = &deadline;
  for (;;) {
    if (word->load(std::memory_order_relaxed) != expected) return true;
    // FUTEX_WAIT_BITSET takes an absolute deadline, on CLOCK_MONOTONIC unless
    // FUTEX_CLOCK_REALTIME is given.
    long r = syscall(SYS_futex, word, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, dl, nullptr,
                     FUTEX_BITSET_MATCH_ANY);
    if (r < 0) {
      int e = errno;
      if (e == EINTR) continue;
      if (e == ETIMEDOUT) return false;
    }
    return true;
  }
}

bool futex_wake(const Futex* word) {
  return syscall(SYS_futex, word, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1) > 0;
}

void futex_wake_all(const Futex* word) {
  syscall(SYS_futex, word, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT32_MAX);
}

}  // namespace orva::sys::pal::unix::futex

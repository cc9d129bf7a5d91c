#include <orva/sys/pal/unix/futex.hpp>
#include <orva/sys/pal/unix/time.hpp>

#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orva::sys::pal::unix::futex {

bool futex_wait(const Futex* word, u32 expected, const ::orva::time::Duration* timeout) {
  // A deadline that does not fit a timespec means no deadline at all.
  struct timespec deadline;
  const struct timespec* dl = nullptr;
  if (timeout != nullptr) {
    auto d = pal::unix::time::Timespec::now(CLOCK_MONOTONIC).checked_add_duration(*timeout);
    if (d.is_some()) {
      deadline.tv_sec = d->tv_sec;
      deadline.tv_nsec = d->tv_nsec;
      dl = &deadline;
    }
  }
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

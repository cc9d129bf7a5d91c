// The futex wrappers against the kernel.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <string>
#include <thread>

#include <orva/sys/pal/unix/futex.hpp>
#include <orva/time/duration.hpp>

#include "sync/sync_support.hpp"

namespace fx = orva::sys::pal::unix::futex;

namespace {

// The 4th futex argument (the deadline pointer) of a thread asleep in futex.
unsigned long long deadline_arg(pid_t tid) {
  // The kernel lists the call number and then its arguments in hexadecimal. For a thread that is
  // not blocked the line is just "running", the arguments stay empty and stoull throws, so call
  // this only once the thread sleeps.
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string nr, a0, a1, a2, a3;
  f >> nr >> a0 >> a1 >> a2 >> a3;
  return std::stoull(a3, nullptr, 16);
}

TEST(SyncFutex, WaitReturnsAtOnceWhenTheValueDiffers) {
  fx::Futex w{5};
  EXPECT_TRUE(fx::futex_wait(&w, 4, nullptr));
  orva::time::Duration t{0, 0};
  // A differing value wins over a time-out that has already run out: the result is still true,
  // since false is kept for time-outs.
  EXPECT_TRUE(fx::futex_wait(&w, 4, &t));
}

TEST(SyncFutex, WaitTimesOut) {
  fx::Futex w{1};
  // The last case is the largest nanosecond part. Added to a clock reading it carries into the
  // seconds unless the reading's own part is 0: 999,999,999 + 1 makes a full second.
  struct Case {
    orva::time::Duration t;
  } cases[] = {{{0, 0}}, {{0, 1}}, {{0, 20'000'000}}, {{0, 999'999'999}}};
  for (auto& c : cases) EXPECT_FALSE(fx::futex_wait(&w, 1, &c.t)) << c.t.secs << "." << c.t.nanos;
}

TEST(SyncFutex, WakeReportsWhetherSomeoneWasWoken) {
  fx::Futex w{0};
  EXPECT_FALSE(fx::futex_wake(&w));
  std::atomic<pid_t> tid{0};
  std::atomic<bool> result{false};
  std::thread t([&] {
    tid = sync_test::current_tid();
    result = fx::futex_wait(&w, 0, nullptr);
  });
  while (tid.load() == 0) usleep(100);
  // The word stays 0 throughout, so a wake sent before the thread sleeps would find nobody, return
  // false and leave the thread asleep for good.
  sync_test::wait_until_sleeping(tid, &w);
  EXPECT_TRUE(fx::futex_wake(&w));
  t.join();
  EXPECT_TRUE(result.load());
}

TEST(SyncFutex, WakeAllWakesEverySleeper) {
  fx::Futex w{0};
  constexpr int kN = 5;
  std::atomic<pid_t> tids[kN] = {};
  std::atomic<int> done{0};
  std::thread ts[kN];
  for (int i = 0; i < kN; ++i)
    ts[i] = std::thread([&, i] {
      tids[i] = sync_test::current_tid();
      fx::futex_wait(&w, 0, nullptr);
      done.fetch_add(1);
    });
  for (auto& t : tids) {
    while (t.load() == 0) usleep(100);
    sync_test::wait_until_sleeping(t, &w);
  }
  EXPECT_EQ(done.load(), 0);
  fx::futex_wake_all(&w);
  for (auto& t : ts) t.join();
  EXPECT_EQ(done.load(), kN);
}

// A deadline that cannot be represented means no deadline at all; an
// ordinary one reaches the kernel as a deadline pointer.
TEST(SyncFutex, OverflowingTimeoutWaitsWithoutLimit) {
  // The first two overflow signed 64-bit seconds, the second as soon as the current time is added.
  // 1 << 30 seconds is about 34 years, which still fits.
  struct Case {
    orva::time::Duration t;
    bool bounded;
  } cases[] = {
      {{UINT64_MAX, 0}, false},
      {{static_cast<uint64_t>(INT64_MAX), 999'999'999}, false},
      {{1u << 30, 0}, true},
  };
  for (auto& c : cases) {
    fx::Futex w{0};
    std::atomic<pid_t> tid{0};
    std::atomic<int> result{-1};
    std::thread t([&] {
      tid = sync_test::current_tid();
      result = fx::futex_wait(&w, 0, &c.t);
    });
    while (tid.load() == 0) usleep(100);
    sync_test::wait_until_sleeping(tid, &w);
    EXPECT_EQ(deadline_arg(tid) != 0, c.bounded) << c.t.secs;
    // Changed before the wake, so that a wait entered again would return at once instead of
    // sleeping on.
    w.store(1);
    fx::futex_wake(&w);
    t.join();
    EXPECT_EQ(result.load(), 1);
  }
}

}  // namespace

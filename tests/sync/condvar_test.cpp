// The futex condition variable: no lost notifications, time-outs, and the
// Condvar front end.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <orva/sync/condvar.hpp>
#include <orva/sync/mutex.hpp>
#include <orva/sys/sync/condvar/futex.hpp>
#include <orva/sys/sync/mutex/futex.hpp>

#include "support/child.hpp"
#include "sync/sync_support.hpp"

using orva::sys::sync::condvar::futex::Condvar;
using orva::sys::sync::mutex::futex::Mutex;
using orva::time::Duration;

namespace {

// A notification moves the counter even when nobody waits. A futex wait sleeps only while the word
// still holds the value the caller read, so a notification that lands just before the sleep shows
// up as a changed word.
TEST(SyncCondvar, NotifyIncrementsTheCounter) {
  Condvar cv;
  EXPECT_EQ(cv.futex.load(), 0u);
  cv.notify_one();
  EXPECT_EQ(cv.futex.load(), 1u);
  cv.notify_all();
  EXPECT_EQ(cv.futex.load(), 2u);
  cv.futex.store(0xFFFFFFFF);
  cv.notify_one();
  EXPECT_EQ(cv.futex.load(), 0u);  // wraps
}

TEST(SyncCondvar, TimeoutIsReportedWithTheMutexHeldAgain) {
  Duration cases[] = {{0, 0}, {0, 1000}, {0, 10'000'000}};
  for (auto t : cases) {
    Mutex m;
    Condvar cv;
    m.lock();
    EXPECT_FALSE(cv.wait_timeout(m, t)) << t.nanos;
    // The word reads 1 while the mutex is held with no contention, so this shows that wait_timeout
    // took it again before it returned false.
    EXPECT_EQ(m.futex.load(), 1u);
    m.unlock();
  }
}

// A zero time-out costs one futex call, which reports the time-out.
TEST(SyncCondvar, ZeroTimeoutMakesOneSystemCall) {
  auto r = orva_test::run_in_child([] {
    static Mutex m;
    static Condvar cv;
    // Both words are trapped, so the single call counted below also rules out a futex call made by
    // locking or re-locking the mutex. Each check exits with its own code, 3 to 6, which the
    // parent reports on failure.
    if (!sync_test::trap_futex_on(&cv.futex) || !sync_test::trap_futex_on(&m.futex)) _exit(3);
    sync_test::g_trapped_futex_result = -ETIMEDOUT;
    m.lock();
    if (cv.wait_timeout(m, Duration(0, 0))) _exit(4);
    if (sync_test::g_trapped_futex_calls.load() != 1) _exit(5);
    if (m.futex.load() != 1) _exit(6);
    m.unlock();
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

TEST(SyncCondvar, NotifyWakesASleeper) {
  for (bool all : {false, true}) {
    Mutex m;
    Condvar cv;
    bool flag = false;
    std::atomic<pid_t> tid{0};
    std::atomic<int> result{-1};
    std::thread t([&] {
      m.lock();
      // Published with the mutex held: once the main thread sees a tid, this thread either still
      // owns the mutex or has given it up inside the wait.
      tid = sync_test::current_tid();
      bool r = true;
      // A deadline beyond any clock: waits without limit.
      while (!flag) r = cv.wait_timeout(m, Duration(UINT64_MAX, 999'999'999));
      result = r;
      m.unlock();
    });
    while (tid.load() == 0) usleep(100);
    // Sleeping on the condvar's word means that the mutex has been released and that the loop has
    // waited at least once, so result comes from a real wait and not from the initial true.
    sync_test::wait_until_sleeping(tid, &cv.futex);
    m.lock();
    flag = true;
    m.unlock();
    if (all)
      cv.notify_all();
    else
      cv.notify_one();
    t.join();
    EXPECT_EQ(result.load(), 1) << all;
  }
}

TEST(SyncCondvar, NotifyAllWakesEveryWaiter) {
  Mutex m;
  Condvar cv;
  constexpr int kN = 6;
  // Plain ints, both touched by the threads only under m.
  int generation = 0, woken = 0;
  std::atomic<pid_t> tids[kN] = {};
  std::vector<std::thread> ts;
  for (int i = 0; i < kN; ++i)
    ts.emplace_back([&, i] {
      m.lock();
      tids[i] = sync_test::current_tid();
      while (generation == 0) cv.wait(m);
      ++woken;
      m.unlock();
    });
  for (auto& t : tids) {
    while (t.load() == 0) usleep(100);
    sync_test::wait_until_sleeping(t, &cv.futex);
  }
  m.lock();
  generation = 1;
  // Notified with the mutex still held, so no waiter can get past its wait until the unlock below.
  cv.notify_all();
  m.unlock();
  for (auto& t : ts) t.join();
  EXPECT_EQ(woken, kN);
  // With every waiter gone the word must be back to 0, with no trace of contention left behind.
  EXPECT_EQ(m.futex.load(), 0u);
}

// Ping-pong where each side notifies right after the other has released the
// mutex inside wait: a notification lost between unlock and sleep would hang.
TEST(SyncCondvar, NoLostWakeupUnderStress) {
  Mutex m;
  Condvar cv;
  int turn = 0;
  constexpr int kRounds = 20000;
  auto player = [&](int me) {
    for (int i = 0; i < kRounds; ++i) {
      m.lock();
      while (turn != me) cv.wait(m);
      // Handing over the turn under the mutex and then waking one thread is enough, as only the
      // other player can be waiting. Player 1 makes the last move and sets turn to 1 - 1 = 0, the
      // value checked at the end.
      turn = 1 - me;
      cv.notify_one();
      m.unlock();
    }
  };
  std::thread a(player, 0), b(player, 1);
  a.join();
  b.join();
  EXPECT_EQ(turn, 0);
}

TEST(SyncCondvar, ProducersAndConsumersWithTimeouts) {
  orva::sync::Mutex<std::vector<int>> q;
  orva::sync::Condvar cv;
  constexpr int kProducers = 3, kConsumers = 3, kItems = 3000;
  std::atomic<long> sum{0}, taken{0};
  std::vector<std::thread> ts;
  for (int p = 0; p < kProducers; ++p)
    ts.emplace_back([&] {
      for (int i = 1; i <= kItems; ++i) {
        q.lock().unwrap()->push_back(i);
        cv.notify_one();
      }
    });
  for (int c = 0; c < kConsumers; ++c)
    ts.emplace_back([&] {
      auto g = q.lock().unwrap();
      // The limit is 3 * 3000 = 9000 items. The count is re-read after each time-out, so a
      // consumer facing an empty queue still finds out that the others took the last item.
      while (taken.load() < long{kProducers} * kItems) {
        if (g->empty()) {
          // Spurious returns and time-outs both just loop.
          cv.wait_timeout(g, Duration(0, 1'000'000));
          continue;
        }
        sum += g->back();
        g->pop_back();
        taken.fetch_add(1);
      }
      // Consumers still asleep on the empty queue are woken to see the final count, without
      // sitting out their time-out.
      cv.notify_all();
    });
  for (auto& t : ts) t.join();
  // Each producer adds 1 + ... + 3000 = 4,501,500, so three give 13,504,500; a lost item would
  // lower the sum.
  EXPECT_EQ(sum.load(), long{kProducers} * kItems * (kItems + 1) / 2);
}

TEST(SyncCondvar, FrontEndWaitTimeoutWhile) {
  orva::sync::Mutex<int> m(0);
  orva::sync::Condvar cv;
  {
    // Nobody changes the value: the whole time-out passes.
    auto g = m.lock().unwrap();
    EXPECT_TRUE(
        cv.wait_timeout_while(g, Duration(0, 5'000'000), [](int v) { return v == 0; }).timed_out());
    // A condition already false returns at once, not timed out.
    EXPECT_FALSE(
        cv.wait_timeout_while(g, Duration(0, 0), [](int v) { return v != 0; }).timed_out());
  }
  std::thread t([&] {
    *m.lock().unwrap() = 3;
    // The guard in the line above is a temporary that dies at its semicolon, so the mutex is
    // already free here. If the store comes before the main thread locks, the predicate is false
    // at once and no notification is needed.
    cv.notify_all();
  });
  {
    auto g = m.lock().unwrap();
    EXPECT_FALSE(
        cv.wait_timeout_while(g, Duration::MAX(), [](int v) { return v != 3; }).timed_out());
    EXPECT_EQ(*g, 3);
  }
  t.join();
}

TEST(SyncCondvar, FrontEndWaitWhileAndTimeout) {
  orva::sync::Mutex<int> m(0);
  orva::sync::Condvar cv;
  {
    auto g = m.lock().unwrap();
    EXPECT_TRUE(cv.wait_timeout(g, Duration(0, 0)).timed_out());
    EXPECT_EQ(m.raw().futex.load(), 1u);
  }
  std::thread t([&] {
    for (int i = 0; i < 5; ++i) {
      ++*m.lock().unwrap();
      cv.notify_all();
    }
  });
  {
    auto g = m.lock().unwrap();
    // Several increments may pass before the waiter gets the mutex, so it need not see each value.
    // The test relies only on the last one: after 5 nothing changes.
    cv.wait_while(g, [](int v) { return v < 5; });
    EXPECT_EQ(*g, 5);
  }
  t.join();
}

}  // namespace

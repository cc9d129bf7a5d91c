// The futex mutex seen through its word, and the Mutex<T> front end.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <orva/sync/mutex.hpp>
#include <orva/sys/sync/mutex/futex.hpp>

#include "support/child.hpp"
#include "sync/sync_support.hpp"

using orva::sys::sync::mutex::futex::Mutex;

namespace {

// Drives the futex lock through its word, which is 0 when free, 1 when held and 2 when held with
// possible sleepers, and then checks the value-guarding front end on top of the same kind of word.
// Where sleeping matters, a test waits until a thread is really asleep on the word before it reads
// or unlocks. Calls to futex are counted in a child process.
unsigned word(const Mutex& m) { return m.futex.load(); }

TEST(SyncMutex, UncontendedTransitionsOfTheWord) {
  Mutex m;
  EXPECT_EQ(word(m), 0u);
  m.lock();
  EXPECT_EQ(word(m), 1u);
  // A failed try leaves the word at 1. It does not mark a waiter, so the following unlock has
  // nobody to wake.
  EXPECT_FALSE(m.try_lock());
  EXPECT_EQ(word(m), 1u);
  m.unlock();
  EXPECT_EQ(word(m), 0u);
  EXPECT_TRUE(m.try_lock());
  EXPECT_EQ(word(m), 1u);
  m.unlock();
  EXPECT_EQ(word(m), 0u);
}

TEST(SyncMutex, UncontendedUseNeverCallsFutex) {
  // The trap is set up in a child so that it does not reach the other tests. The exit codes 3, 4
  // and 5 tell which step failed.
  auto r = orva_test::run_in_child([] {
    static Mutex m;
    if (!sync_test::trap_futex_on(&m.futex)) _exit(3);
    for (int i = 0; i < 1000; ++i) {
      m.lock();
      m.unlock();
      if (m.try_lock()) m.unlock();
    }
    if (sync_test::g_trapped_futex_calls.load() != 0) _exit(4);
    // The trap itself works: an unlock that sees waiters does call futex.
    m.lock();
    // Writing 2 by hand makes the word look contended: the unlock then makes one wake call
    // although nobody sleeps.
    m.futex.store(2);
    m.unlock();
    if (sync_test::g_trapped_futex_calls.load() != 1) _exit(5);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

TEST(SyncMutex, WaiterMarksContendedAndUnlockWakesExactlyOne) {
  Mutex m;
  m.lock();
  std::atomic<pid_t> tids[2] = {0, 0};
  std::atomic<int> acquired{0};
  std::atomic<unsigned> seen_inside{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> ts;
  for (int i = 0; i < 2; ++i)
    ts.emplace_back([&, i] {
      // The id is published before the lock is tried, since the thread can no longer do so once it
      // sleeps.
      tids[i] = sync_test::current_tid();
      m.lock();
      seen_inside = word(m);
      acquired.fetch_add(1);
      while (!release.load()) usleep(100);
      m.unlock();
    });
  for (auto& t : tids) {
    while (t.load() == 0) usleep(100);
    // Both threads must be asleep before the unlock; otherwise a late one could take the free lock
    // without being woken.
    sync_test::wait_until_sleeping(t.load(), &m.futex);
  }
  EXPECT_EQ(word(m), 2u);
  m.unlock();
  while (acquired.load() == 0) usleep(100);
  // The woken thread took the lock by swapping in 2; the other still sleeps.
  EXPECT_EQ(seen_inside.load(), 2u);
  // The woken thread cannot tell whether others still sleep, so it keeps the contended mark. With
  // 1 in the word its own unlock would skip the wake, and the second thread would sleep on.
  EXPECT_EQ(word(m), 2u);
  int asleep = 0;
  for (auto& t : tids) asleep += sync_test::sleeping_on(t.load(), &m.futex);
  EXPECT_EQ(asleep, 1);
  EXPECT_EQ(acquired.load(), 1);
  release = true;
  for (auto& t : ts) t.join();
  EXPECT_EQ(acquired.load(), 2);
  EXPECT_EQ(word(m), 0u);
}

TEST(SyncMutex, MutualExclusionUnderStress) {
  for (int threads : {2, 8}) {
    Mutex m;
    // Both counters are plain variables that rely on the lock alone. A second thread inside shows
    // up as inside != 1 or as a lost increment; with 8 threads the total has to be 8 * 20000 =
    // 160000.
    long counter = 0;
    int inside = 0;
    std::atomic<int> violations{0};
    constexpr int kIters = 20000;
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
      ts.emplace_back([&] {
        for (int i = 0; i < kIters; ++i) {
          m.lock();
          if (++inside != 1) violations.fetch_add(1);
          ++counter;
          --inside;
          m.unlock();
        }
      });
    for (auto& t : ts) t.join();
    EXPECT_EQ(violations.load(), 0) << threads;
    EXPECT_EQ(counter, long{threads} * kIters) << threads;
    EXPECT_EQ(word(m), 0u);
  }
}

TEST(SyncMutex, FrontEndGuardsTheValue) {
  orva::sync::Mutex<std::vector<int>> m;
  {
    auto g = m.lock().unwrap();
    g->push_back(1);
    EXPECT_EQ(m.raw().futex.load(), 1u);
    EXPECT_TRUE(m.try_lock().is_would_block());
  }
  EXPECT_EQ(m.raw().futex.load(), 0u);
  {
    auto g = m.try_lock();
    ASSERT_TRUE(g.is_ok());
    std::move(g).unwrap()->push_back(2);
  }
  EXPECT_FALSE(m.is_poisoned());
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      // The guard is a temporary that lives to the end of the statement, so the push happens under
      // the lock.
      for (int i = 0; i < 1000; ++i) m.lock().unwrap()->push_back(i);
    });
  for (auto& t : ts) t.join();
  // 2 values from the main thread plus 4 * 1000 from the workers. The first two keep their places
  // because they were pushed before the workers started.
  EXPECT_EQ(m.get_mut().size(), 4002u);
  EXPECT_EQ(m.get_mut()[0], 1);
  EXPECT_EQ(m.get_mut()[1], 2);
}

TEST(SyncMutex, GuardReleasesWhileUnwinding) {
  orva::sync::Mutex<int> m(5);
  try {
    auto g = m.lock().unwrap();
    *g = 6;
    throw 1;
  } catch (int) {
  }
  // The guard was destroyed on the way to the handler, so the lock is free here, and the 6 written
  // before the throw stays.
  EXPECT_EQ(m.raw().futex.load(), 0u);
  // A C++ exception is not a panic: nothing is poisoned.
  EXPECT_FALSE(m.is_poisoned());
  EXPECT_EQ(*m.lock().unwrap(), 6);
}

}  // namespace

// The reentrant lock: owner by thread identity, nesting and its limit.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <orva/sync/reentrant_lock.hpp>
#include <orva/thread/id.hpp>

#include "support/child.hpp"
#include "sync/sync_support.hpp"

using orva::sync::ReentrantLock;

namespace {

// These tests take a ReentrantLock through its guards and read its fields directly: owner is 0
// while the lock is free and the holder's thread id otherwise, nesting counts the live guards, and
// the futex word goes from 0 (free) to 1 (held) to 2 (held with a sleeper). A second thread
// supplies contention. The overflow runs in a child process, because it ends the process that
// causes it.
struct Nothing {};

TEST(SyncReentrantLock, NestsForTheOwnerAndReleasesAtTheLastLevel) {
  ReentrantLock<int> l(std::in_place, 42);
  EXPECT_EQ(l.owner.load(), 0u);
  u_int64_t me = orva::thread::current::id::get_or_init();
  {
    auto a = l.lock();
    EXPECT_EQ(*a, 42);
    EXPECT_EQ(l.owner.load(), me);
    EXPECT_EQ(l.nesting, 1u);
    EXPECT_EQ(l.mutex.futex.load(), 1u);
    {
      auto b = l.lock();
      // For the owner try_lock also adds a level: 1 from a, then b and c, gives 3.
      auto c = l.try_lock();
      ASSERT_TRUE(c.is_some());
      EXPECT_EQ(l.nesting, 3u);
      EXPECT_EQ(&*b, &**c);
    }
    EXPECT_EQ(l.nesting, 1u);
    EXPECT_EQ(l.owner.load(), me);
  }
  EXPECT_EQ(l.owner.load(), 0u);
  EXPECT_EQ(l.nesting, 0u);
  EXPECT_EQ(l.mutex.futex.load(), 0u);
}

TEST(SyncReentrantLock, OtherThreadsWaitOrFailToTry) {
  ReentrantLock<Nothing> l;
  auto g = l.lock();
  std::atomic<pid_t> tid{0};
  std::atomic<bool> tried{false}, got{false};
  std::atomic<u_int64_t> owner_inside{0}, their_id{0};
  std::thread t([&] {
    their_id = orva::thread::current::id::get_or_init();
    tried = !l.try_lock().is_some();
    tid = sync_test::current_tid();
    auto h = l.lock();
    owner_inside = l.owner.load();
    got = true;
  });
  while (tid.load() == 0) usleep(100);
  // Once the thread sleeps, tried has been stored, since it is written before tid, and got must
  // still be false because g holds the lock.
  sync_test::wait_until_sleeping(tid, &l.mutex.futex);
  EXPECT_TRUE(tried.load());
  EXPECT_FALSE(got.load());
  EXPECT_EQ(l.mutex.futex.load(), 2u);
  { auto drop = std::move(g); }
  t.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(owner_inside.load(), their_id.load());
  EXPECT_EQ(l.owner.load(), 0u);
}

TEST(SyncReentrantLock, AssignsAnIdentityToAThreadThatHadNone) {
  ReentrantLock<Nothing> l;
  std::atomic<u_int64_t> before{1}, owner{0}, after{0};
  std::thread t([&] {
    // ID is read directly, because get_or_init would itself assign an id and hide whether lock()
    // does so.
    before = orva::thread::current::id::ID;
    auto g = l.lock();
    owner = l.owner.load();
    after = orva::thread::current::id::get_or_init();
  });
  t.join();
  EXPECT_EQ(before.load(), 0u);
  EXPECT_NE(owner.load(), 0u);
  EXPECT_EQ(owner.load(), after.load());
  EXPECT_NE(owner.load(), orva::thread::current::id::get_or_init());
}

TEST(SyncReentrantLock, NestingLimit) {
  // try_lock at the limit fails without panicking.
  {
    ReentrantLock<Nothing> l;
    auto g = l.lock();
    // Writing the field replaces some four billion real locks: one more takes 0xFFFFFFFE to the
    // 32-bit maximum.
    l.nesting = 0xFFFFFFFE;
    auto h = l.lock();
    EXPECT_EQ(l.nesting, 0xFFFFFFFFu);
    EXPECT_FALSE(l.try_lock().is_some());
    EXPECT_EQ(l.nesting, 0xFFFFFFFFu);
    // Two guards, g and h, are alive, so their destructors must count down from 2 for the last one
    // to release the lock.
    l.nesting = 2;
  }
  auto r = orva_test::run_in_child([] {
    static ReentrantLock<Nothing> l;
    auto g = l.lock();
    l.nesting = 0xFFFFFFFF;
    auto h = l.lock();
  });
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("lock count overflow in reentrant mutex\n"), std::string::npos)
      << orva_test::describe(r);
}

TEST(SyncReentrantLock, MutualExclusionWithRecursionUnderStress) {
  ReentrantLock<Nothing> l;
  // Plain ints on purpose: only the lock protects them. Dropping b must not release it, or another
  // thread could enter before --inside.
  int inside = 0;
  long counter = 0;
  std::atomic<int> violations{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 6; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        auto a = l.lock();
        if (++inside != 1) violations.fetch_add(1);
        {
          auto b = l.lock();
          ++counter;
        }
        --inside;
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(violations.load(), 0);
  // 6 threads times 5000 rounds.
  EXPECT_EQ(counter, 30000);
  EXPECT_EQ(l.owner.load(), 0u);
}

}  // namespace

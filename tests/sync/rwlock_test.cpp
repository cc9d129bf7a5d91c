// The futex reader-writer lock seen through its two words, and RwLock<T>.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <orva/sync/rwlock.hpp>
#include <orva/sys/sync/rwlock/futex.hpp>

#include "support/child.hpp"
#include "sync/sync_support.hpp"

using orva::sys::sync::rwlock::futex::RwLock;

namespace {

unsigned st(const RwLock& l) { return l.state.load(); }

pid_t start_and_wait_tid(std::atomic<pid_t>& tid) {
  while (tid.load() == 0) usleep(100);
  return tid.load();
}

TEST(SyncRwLock, UncontendedTransitionsOfTheWords) {
  RwLock l;
  EXPECT_EQ(st(l), 0u);
  l.read();
  EXPECT_EQ(st(l), 1u);
  l.read();
  EXPECT_EQ(st(l), 2u);
  EXPECT_FALSE(l.try_write());
  EXPECT_TRUE(l.try_read());
  EXPECT_EQ(st(l), 3u);
  l.read_unlock();
  l.read_unlock();
  l.read_unlock();
  EXPECT_EQ(st(l), 0u);
  l.write();
  EXPECT_EQ(st(l), 0x3FFFFFFFu);
  EXPECT_FALSE(l.try_read());
  EXPECT_FALSE(l.try_write());
  l.write_unlock();
  EXPECT_EQ(st(l), 0u);
  EXPECT_TRUE(l.try_write());
  l.write_unlock();
  EXPECT_EQ(st(l), 0u);
  EXPECT_EQ(l.writer_wake_seq.load(), 0u);
}

TEST(SyncRwLock, UncontendedUseNeverCallsFutex) {
  auto r = orva_test::run_in_child([] {
    static RwLock l;
    if (!sync_test::trap_futex_on(&l.state) || !sync_test::trap_futex_on(&l.writer_wake_seq))
      _exit(3);
    for (int i = 0; i < 1000; ++i) {
      l.read();
      l.read();
      l.read_unlock();
      l.read_unlock();
      l.write();
      l.write_unlock();
    }
    if (sync_test::g_trapped_futex_calls.load() != 0) _exit(4);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

// Held for reading; a writer queues and blocks new readers; on release the
// writer is served first (readers stay asleep), and its release, finding no
// writer asleep, lets the readers in.
TEST(SyncRwLock, WaitingWriterBlocksNewReadersAndIsServedFirst) {
  RwLock l;
  l.read();
  std::atomic<pid_t> wtid{0}, rtid{0};
  std::atomic<unsigned> writer_saw{0}, reader_saw{0};
  std::atomic<bool> writer_in{false}, writer_release{false}, reader_in{false};
  std::thread w([&] {
    wtid = sync_test::current_tid();
    l.write();
    writer_saw = st(l);
    writer_in = true;
    while (!writer_release.load()) usleep(100);
    l.write_unlock();
  });
  sync_test::wait_until_sleeping(start_and_wait_tid(wtid), &l.writer_wake_seq);
  EXPECT_EQ(st(l), 0x80000001u);
  EXPECT_FALSE(l.try_read());  // the writers-waiting bit closes the fast path

  std::thread r([&] {
    rtid = sync_test::current_tid();
    l.read();
    reader_saw = st(l);
    reader_in = true;
    l.read_unlock();
  });
  sync_test::wait_until_sleeping(start_and_wait_tid(rtid), &l.state);
  EXPECT_EQ(st(l), 0xC0000001u);

  l.read_unlock();
  while (!writer_in.load()) usleep(100);
  // The writer had slept, so it keeps the writers-waiting bit when it locks.
  EXPECT_EQ(writer_saw.load(), 0xFFFFFFFFu);
  EXPECT_EQ(l.writer_wake_seq.load(), 1u);
  EXPECT_TRUE(sync_test::sleeping_on(rtid, &l.state));
  EXPECT_FALSE(reader_in.load());

  writer_release = true;
  w.join();
  r.join();
  EXPECT_EQ(reader_saw.load(), 1u);
  EXPECT_EQ(l.writer_wake_seq.load(), 2u);  // a writer was signalled, nobody took it
  EXPECT_EQ(st(l), 0u);
}

TEST(SyncRwLock, WriterUnlockWakesAllReaders) {
  RwLock l;
  l.write();
  constexpr int kN = 4;
  std::atomic<pid_t> tids[kN] = {};
  std::atomic<int> inside{0}, max_inside{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> ts;
  for (int i = 0; i < kN; ++i)
    ts.emplace_back([&, i] {
      tids[i] = sync_test::current_tid();
      l.read();
      int n = inside.fetch_add(1) + 1;
      int m = max_inside.load();
      while (n > m && !max_inside.compare_exchange_weak(m, n)) {
      }
      while (!go.load()) usleep(100);
      inside.fetch_sub(1);
      l.read_unlock();
    });
  for (auto& t : tids) sync_test::wait_until_sleeping(start_and_wait_tid(t), &l.state);
  EXPECT_EQ(st(l), 0x40000000u | 0x3FFFFFFFu);
  l.write_unlock();
  // All readers hold the lock at once.
  while (inside.load() != kN) usleep(100);
  EXPECT_EQ(st(l), unsigned(kN));
  go = true;
  for (auto& t : ts) t.join();
  EXPECT_EQ(max_inside.load(), kN);
  EXPECT_EQ(st(l), 0u);
}

// A reader that has slept may join a read-locked lock although a writer
// waits; a reader that has not slept may not. The other holders are written
// into the word directly: the encoding is the contract.
TEST(SyncRwLock, WokenReaderJoinsReadersDespiteAWaitingWriter) {
  RwLock l;
  l.write();
  std::atomic<pid_t> tid{0};
  std::atomic<bool> in{false};
  std::thread r([&] {
    tid = sync_test::current_tid();
    l.read();
    in = true;
  });
  sync_test::wait_until_sleeping(start_and_wait_tid(tid), &l.state);
  EXPECT_EQ(st(l), 0x7FFFFFFFu);
  // One reader holds it now and a writer waits.
  l.state.store(0x80000001u);
  EXPECT_FALSE(l.try_read());
  orva::sys::pal::unix::futex::futex_wake_all(&l.state);
  r.join();
  EXPECT_TRUE(in.load());
  EXPECT_EQ(st(l), 0x80000002u);
}

TEST(SyncRwLock, ReaderOverflowPanics) {
  auto r = orva_test::run_in_child([] {
    static RwLock l;
    // 0x3FFFFFFE readers hold it: the word is the contract.
    l.state.store(0x3FFFFFFE);
    l.read();
  });
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("too many active read locks on RwLock\n"), std::string::npos)
      << orva_test::describe(r);
}

TEST(SyncRwLock, WakeOnALockedStateIsAnAssertion) {
  auto r = orva_test::run_in_child([] {
    static RwLock l;
    l.wake_writer_or_readers(1);
  });
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("assertion failed: is_unlocked(state)\n"), std::string::npos)
      << orva_test::describe(r);
}

TEST(SyncRwLock, ReadersShareWritersExcludeUnderStress) {
  orva::sync::RwLock<std::pair<long, long>> l;
  std::atomic<int> readers{0}, writers{0}, violations{0};
  constexpr int kWriters = 3, kReaders = 5, kIters = 5000;
  std::vector<std::thread> ts;
  for (int t = 0; t < kWriters; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < kIters; ++i) {
        auto g = l.write().unwrap();
        if (writers.fetch_add(1) != 0 || readers.load() != 0) violations.fetch_add(1);
        g->first++;
        g->second++;
        writers.fetch_sub(1);
      }
    });
  for (int t = 0; t < kReaders; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < kIters; ++i) {
        auto g = l.read().unwrap();
        readers.fetch_add(1);
        if (writers.load() != 0 || g->first != g->second) violations.fetch_add(1);
        readers.fetch_sub(1);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(l.get_mut().first, long{kWriters} * kIters);
  EXPECT_EQ(l.raw().state.load(), 0u);
}

// The reads-mostly pattern with every thread both reading and writing: each
// write fills all slots with a fresh value, so a reader that overlapped a
// writer would see mixed slots. Hangs (a lost wake-up of a sleeping reader or
// writer) show as the test's time-out.
TEST(SyncRwLock, ReadsMostlyEveryThreadWritesSometimes) {
  RwLock l;
  long slots[8] = {};
  std::atomic<int> torn{0}, inside_writers{0}, inside_readers{0}, overlaps{0};
  constexpr int kThreads = 8, kIters = 40000;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      unsigned i = static_cast<unsigned>(t);
      for (int k = 0; k < kIters; ++k) {
        if ((++i & 31) == 0) {
          l.write();
          if (inside_writers.fetch_add(1, std::memory_order_relaxed) != 0 ||
              inside_readers.load(std::memory_order_relaxed) != 0)
            overlaps.fetch_add(1);
          long v = slots[0] + 1;
          for (long& s : slots) s = v;
          inside_writers.fetch_sub(1, std::memory_order_relaxed);
          l.write_unlock();
        } else {
          l.read();
          inside_readers.fetch_add(1, std::memory_order_relaxed);
          if (inside_writers.load(std::memory_order_relaxed) != 0) overlaps.fetch_add(1);
          for (long s : slots)
            if (s != slots[0]) torn.fetch_add(1);
          inside_readers.fetch_sub(1, std::memory_order_relaxed);
          l.read_unlock();
        }
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  // Thread t writes on the iterations where t + k + 1 is a multiple of 32.
  long writes = 0;
  for (int t = 0; t < kThreads; ++t) writes += (t + kIters) / 32;
  EXPECT_EQ(slots[0], writes);
  EXPECT_EQ(st(l), 0u);
}

// Two readers hand the read lock to each other so that its count never falls
// to zero on its own; a writer must still get in, because once it announces
// itself new read locks wait behind it.
TEST(SyncRwLock, WriterIsNotStarvedByOverlappingReaders) {
  RwLock l;
  std::atomic<bool> done{false};
  std::atomic<int> holding[2] = {0, 0};
  std::atomic<long> rounds{0};
  std::vector<std::thread> ts;
  for (int r = 0; r < 2; ++r)
    ts.emplace_back([&, r] {
      while (!done.load()) {
        l.read();
        holding[r].store(1);
        // Stay until the other reader holds too, so the two overlap; give up
        // after a while in case it is queued behind the writer.
        for (int spin = 0; spin < 2000 && holding[1 - r].load() == 0 && !done.load(); ++spin)
          usleep(1);
        holding[r].store(0);
        l.read_unlock();
        rounds.fetch_add(1);
      }
    });
  while (rounds.load() < 100) usleep(100);
  for (int w = 0; w < 50; ++w) {
    l.write();
    EXPECT_EQ(st(l) & orva::sys::sync::rwlock::futex::MASK,
              orva::sys::sync::rwlock::futex::WRITE_LOCKED);
    l.write_unlock();
  }
  done.store(true);
  for (auto& t : ts) t.join();
  EXPECT_EQ(st(l), 0u);
}

TEST(SyncRwLock, FrontEndGuards) {
  orva::sync::RwLock<int> l(1);
  {
    auto a = l.read().unwrap();
    auto b = l.try_read();
    ASSERT_TRUE(b.is_ok());
    auto bg = std::move(b).unwrap();
    EXPECT_EQ(*a + *bg, 2);
    EXPECT_EQ(l.raw().state.load(), 2u);
    EXPECT_TRUE(l.try_write().is_would_block());
  }
  {
    auto w = l.write().unwrap();
    *w = 7;
    EXPECT_TRUE(l.try_read().is_would_block());
  }
  EXPECT_EQ(*l.read().unwrap(), 7);
  EXPECT_FALSE(l.is_poisoned());
}

}  // namespace

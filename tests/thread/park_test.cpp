// Parking: the token protocol of the parker word, seen through the word
// itself and through which threads sleep on it, and a ring of threads that
// park and unpark each other without losing a wake-up.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <orva/sys/pal/unix/futex.hpp>
#include <orva/sys/sync/thread_parking/futex.hpp>
#include <orva/thread/current.hpp>
#include <orva/thread/functions.hpp>
#include <orva/thread/thread.hpp>
#include <orva/time.hpp>

#include "support/child.hpp"
#include "sync/sync_support.hpp"

namespace th = orva::thread;
using orva::thread::thread::Thread;
using orva::thread::thread::ThreadGuard;
using orva::time::Duration;

namespace {

constexpr orva::u32 PARKED = 0xFFFFFFFFu;

orva::u32 word(const Thread& t) { return t.parker().state.load(); }

// A thread that runs `body(self)` with its own handle, while the caller can
// watch it sleep on the parker word. The caller's reference to the handle
// outlives the thread.
struct Parking {
  std::atomic<pid_t> tid{0};
  std::atomic<const Thread*> self{nullptr};
  std::atomic<int> stage{0};
  Thread handle = Thread::from_record(nullptr);
  std::thread t;

  template <typename F>
  explicit Parking(F body) {
    t = std::thread([this, body] {
      handle = th::current::current();
      tid = sync_test::current_tid();
      self = &handle;
      body(*this);
    });
    while (self.load() == nullptr) usleep(100);
  }
  ~Parking() {
    if (t.joinable()) t.join();
    handle.drop();
  }
  void wait_asleep() { sync_test::wait_until_sleeping(tid.load(), &handle.parker().state); }
  void join() { t.join(); }
};

TEST(Park, UnparkThenParkConsumesTheTokenAndTheNextParkBlocks) {
  std::atomic<bool> second_returned{false};
  Parking p([&](Parking& me) {
    me.handle.unpark();
    EXPECT_EQ(word(me.handle), 1u);
    me.handle.park();  // the token: at once
    EXPECT_EQ(word(me.handle), 0u);
    me.stage = 1;
    me.handle.park();
    second_returned = true;
  });
  while (p.stage.load() != 1) usleep(100);
  p.wait_asleep();
  EXPECT_EQ(word(p.handle), PARKED);
  EXPECT_FALSE(second_returned.load());
  p.handle.unpark();
  p.join();
  EXPECT_TRUE(second_returned.load());
  EXPECT_EQ(word(p.handle), 0u);
}

TEST(Park, TwoUnparksLeaveOneToken) {
  std::atomic<bool> second_returned{false};
  Parking p([&](Parking& me) {
    me.handle.unpark();
    me.handle.unpark();
    EXPECT_EQ(word(me.handle), 1u);
    me.handle.park();
    me.stage = 1;
    me.handle.park();
    second_returned = true;
  });
  while (p.stage.load() != 1) usleep(100);
  p.wait_asleep();
  EXPECT_FALSE(second_returned.load());
  p.handle.unpark();
  p.join();
  EXPECT_TRUE(second_returned.load());
}

TEST(Park, UnparkFromAnotherThreadWakesAndPublishesItsWrites) {
  int payload = 0;
  std::atomic<int> seen{-1};
  Parking p([&](Parking& me) {
    me.handle.park();
    seen = payload;  // written before the unpark, read after the park
  });
  p.wait_asleep();
  payload = 42;
  p.handle.unpark();
  p.join();
  EXPECT_EQ(seen.load(), 42);
}

TEST(Park, AStaleWakeUpWithoutATokenSleepsAgain) {
  std::atomic<bool> returned{false};
  Parking p([&](Parking& me) {
    me.handle.park();
    returned = true;
  });
  p.wait_asleep();
  // Wakes the futex without leaving a token: park must not return.
  orva::sys::pal::unix::futex::futex_wake(&p.handle.parker().state);
  p.wait_asleep();
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(word(p.handle), PARKED);
  p.handle.unpark();
  p.join();
  EXPECT_TRUE(returned.load());
}

TEST(Park, TimeoutsLeaveTheWordEmpty) {
  Parking p([](Parking& me) {
    me.handle.park_timeout(Duration(0, 0));
    EXPECT_EQ(word(me.handle), 0u);
    me.handle.park_timeout(Duration(0, 2'000'000));  // runs out
    EXPECT_EQ(word(me.handle), 0u);
    me.handle.unpark();
    me.handle.park_timeout(Duration::MAX());  // the token: at once
    EXPECT_EQ(word(me.handle), 0u);
    me.stage = 1;
    // A deadline that overflows is no deadline: only the unpark ends it.
    me.handle.park_timeout(Duration::MAX());
    EXPECT_EQ(word(me.handle), 0u);
  });
  while (p.stage.load() != 1) usleep(100);
  p.wait_asleep();
  p.handle.unpark();
  p.join();
}

TEST(Park, FreeFunctionsParkTheCurrentThreadAndCreateItsHandle) {
  std::atomic<const orva::sys::sync::thread_parking::futex::Parker*> parker{nullptr};
  std::atomic<pid_t> tid{0};
  std::atomic<bool> returned{false};
  Thread target = Thread::from_record(nullptr);
  std::thread t([&] {
    EXPECT_EQ(th::current::CURRENT, th::current::NONE);
    th::park_timeout_ms(0);  // creates the handle
    ASSERT_GT(th::current::CURRENT, th::current::DESTROYED);
    target = th::current::current();
    EXPECT_EQ(word(target), 0u);
    tid = sync_test::current_tid();
    parker = &target.parker();
    th::park();
    returned = true;
  });
  while (parker.load() == nullptr) usleep(100);
  sync_test::wait_until_sleeping(tid.load(), &parker.load()->state);
  EXPECT_FALSE(returned.load());
  target.unpark();
  t.join();
  EXPECT_TRUE(returned.load());
  target.drop();
}

// No system call where none is needed: a park that finds the token waiting
// and an unpark of a thread that is not parked.
TEST(Park, TokenPathsMakeNoFutexCall) {
  auto r = orva_test::run_in_child([] {
    Thread self = th::current::current();
    if (!sync_test::trap_futex_on(&self.parker().state)) _exit(3);
    for (int i = 0; i < 100; ++i) {
      self.unpark();
      self.unpark();
      self.park();
      self.unpark();
      th::park();
      self.unpark();
      self.park_timeout(Duration::MAX());
    }
    if (sync_test::g_trapped_futex_calls.load() != 0) _exit(4);
    // The trap works: an unpark that finds the owner parked does wake.
    self.parker().state.store(PARKED);
    self.unpark();
    if (sync_test::g_trapped_futex_calls.load() != 1) _exit(5);
    if (word(self) != 1u) _exit(6);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

// Sixteen threads hand tokens around a ring, each parking until one reaches
// it, some with plain parks and some with random time-outs: a lost wake-up
// leaves a plain park asleep for good, which the test's time-out catches.
TEST(Park, RingOfSixteenLosesNoWakeUp) {
  constexpr int N = 16;
  constexpr long PASSES = 1'000'000;
  constexpr int TOKENS = 4;
  std::atomic<long> passes{0};
  std::atomic<bool> done{false};
  std::atomic<int> pending[N];
  for (auto& p : pending) p = 0;
  for (int i = 0; i < TOKENS; ++i) pending[i * (N / TOKENS)] = 1;
  std::atomic<Thread*> handles[N];
  for (auto& h : handles) h = nullptr;
  std::atomic<int> ready{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < N; ++i)
    ts.emplace_back([&, i] {
      Thread self = th::current::current();
      handles[i] = &self;
      ready.fetch_add(1);
      while (ready.load() != N) std::this_thread::yield();
      std::minstd_rand rng(i + 1);
      for (;;) {
        while (pending[i].load(std::memory_order_acquire) == 0 &&
               !done.load(std::memory_order_acquire)) {
          if (rng() % 4 == 0)
            th::park_timeout(Duration(0, static_cast<orva::u32>(rng() % 50'000)));
          else
            th::park();
        }
        if (done.load(std::memory_order_acquire)) break;
        pending[i].fetch_sub(1, std::memory_order_acq_rel);
        int next = (i + 1) % N;
        pending[next].fetch_add(1, std::memory_order_acq_rel);
        handles[next].load()->unpark();
        if (passes.fetch_add(1) + 1 == PASSES) {
          done.store(true, std::memory_order_release);
          for (auto& h : handles) h.load()->unpark();
        }
      }
      // Every thread must be gone from the ring before any handle goes.
      ready.fetch_sub(1);
      while (ready.load() != 0) std::this_thread::yield();
      self.drop();
    });
  for (auto& t : ts) t.join();
  EXPECT_GE(passes.load(), PASSES);
  int left = 0;
  for (auto& p : pending) left += p.load();
  EXPECT_EQ(left, TOKENS);
}

orva_test::ChildResult probe(const std::string& mode) {
  orva_test::ChildSpec spec;
  spec.program = orva_test::program_path("park_probe");
  spec.args = {mode};
  return orva_test::run_child(spec);
}

// Once the thread's local data is gone its handle cannot be had: the panic
// inside park becomes the fatal report instead of unwinding out of it.
TEST(Park, AfterTheThreadsLocalDataIsGoneIsFatal) {
  auto r = probe("park-after-destroyed");
  EXPECT_EQ(r.signal, SIGABRT) << orva_test::describe(r);
  EXPECT_EQ(r.out, "parking\n");
  EXPECT_NE(r.err.find("use of orva::thread::current() is not possible after the thread's local "
                       "data has been destroyed\n"),
            std::string::npos)
      << r.err;
  const std::string report =
      "fatal runtime error: an irrecoverable error occurred while synchronizing threads, "
      "aborting\n";
  ASSERT_GE(r.err.size(), report.size());
  EXPECT_EQ(r.err.substr(r.err.size() - report.size()), report);
}

}  // namespace

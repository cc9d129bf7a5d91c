// The barrier: one leader per generation, the last to arrive, and immediate
// reuse without a waiter missing its release.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <orva/sync/barrier.hpp>
#include <orva/sync/nonpoison/condvar.hpp>
#include <orva/sync/nonpoison/mutex.hpp>

#include "support/render.hpp"
#include "sync/sync_support.hpp"

using orva_test::show;

namespace {

// Each generation's callers count their arrival before waiting; the leader
// must be one of them, exactly one, and nobody may leave before the whole
// generation arrived.
void run_generations(int THREADS, int ROUNDS) {
  orva::sync::Barrier b(THREADS);
  auto leaders = std::make_unique<std::atomic<int>[]>(ROUNDS);
  auto arrived = std::make_unique<std::atomic<int>[]>(ROUNDS);
  std::atomic<int> early{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < THREADS; ++t)
    ts.emplace_back([&] {
      for (int r = 0; r < ROUNDS; ++r) {
        arrived[r].fetch_add(1, std::memory_order_relaxed);
        bool lead = b.wait().is_leader();
        // Nobody leaves a generation before all of it arrived.
        if (arrived[r].load(std::memory_order_relaxed) != THREADS) early.fetch_add(1);
        if (lead) leaders[r].fetch_add(1, std::memory_order_relaxed);
      }
    });
  for (auto& t : ts) t.join();
  int wrong = 0;
  for (int r = 0; r < ROUNDS; ++r) wrong += leaders[r].load() != 1;
  EXPECT_EQ(wrong, 0) << THREADS;
  EXPECT_EQ(early.load(), 0) << THREADS;
}

TEST(SyncBarrier, OneLeaderPerGeneration) {
  run_generations(3, 20'000);
  run_generations(8, 100'000);
}

// Threads that now and then arrive late, so that the others have stopped
// spinning and sleep: every sleeper must be woken by its own generation's
// leader (a lost wake-up hangs the test), and a sleeper's flag must not be
// lost to the next generation's release.
TEST(SyncBarrier, SleepersAreWokenEveryGeneration) {
  constexpr int THREADS = 8, ROUNDS = 3'000;
  orva::sync::Barrier b(THREADS);
  std::atomic<int> leaders{0}, early{0};
  auto arrived = std::make_unique<std::atomic<int>[]>(ROUNDS);
  std::vector<std::thread> ts;
  for (int t = 0; t < THREADS; ++t)
    ts.emplace_back([&, t] {
      std::minstd_rand rng(t + 1);
      for (int r = 0; r < ROUNDS; ++r) {
        if (rng() % 16 == 0) usleep(rng() % 200);
        arrived[r].fetch_add(1, std::memory_order_relaxed);
        if (b.wait().is_leader()) leaders.fetch_add(1);
        if (arrived[r].load(std::memory_order_relaxed) != THREADS) early.fetch_add(1);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(leaders.load(), ROUNDS);
  EXPECT_EQ(early.load(), 0);
}

// More threads than the party: the mutex-and-condvar barrier groups them in
// arrival order and whoever is left over waits for the next generation. The
// threads share a budget of waits that is a whole number of generations, so
// that free threads remain to fill every generation and all of them finish;
// every generation still has one leader and nobody leaves early.
TEST(SyncBarrier, MoreThreadsThanThePartyFillLaterGenerations) {
  constexpr int PARTY = 4, THREADS = 12;
  constexpr long TOTAL = 200'000;
  static_assert(TOTAL % PARTY == 0);
  orva::sync::Barrier b(PARTY);
  std::atomic<long> budget{0}, leaders{0};
  // Arrivals counted before waiting and releases after: a release may only
  // happen once a whole generation's worth of arrivals is in.
  std::atomic<long> arrivals{0}, released{0};
  std::atomic<int> early{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < THREADS; ++t)
    ts.emplace_back([&] {
      while (budget.fetch_add(1) < TOTAL) {
        arrivals.fetch_add(1);
        bool lead = b.wait().is_leader();
        long done = released.fetch_add(1) + 1;
        // Everything released so far belongs to complete generations, all
        // of whose arrivals were counted before their tickets were taken.
        if (done > arrivals.load() / PARTY * PARTY) early.fetch_add(1);
        if (lead) leaders.fetch_add(1);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(leaders.load(), TOTAL / PARTY);
  EXPECT_EQ(early.load(), 0);
}

// The barrier as a mutex and a condition variable, every waiter re-checking
// its generation under the mutex: the oracle for the library's barrier, which
// lets waiters leave without re-taking the mutex.
struct CondvarBarrier {
  orva::sync::nonpoison::Mutex<orva::sync::barrier::BarrierState> lock{
      orva::sync::barrier::BarrierState{0, 0}};
  orva::sync::nonpoison::Condvar cvar;
  orva::usize party;
  explicit CondvarBarrier(orva::usize n) : party(n) {}
  bool wait() {
    auto g = lock.lock();
    orva::usize mine = g->generation;
    if (++g->count < party) {
      cvar.wait_while(g, [mine](const auto& s) { return s.generation == mine; });
      return false;
    }
    g->count = 0;
    g->generation = mine + 1;
    cvar.notify_all();
    return true;
  }
};

bool in_futex(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  return (f >> nr) && nr == SYS_futex;
}

// Arrivals in a chosen order, each one only once the earlier ones sleep:
// the thread that leads each round, for a barrier with wait() -> bool.
template <typename B>
std::vector<int> leaders_for(B& barrier, const std::vector<std::vector<int>>& orders) {
  const int n = static_cast<int>(orders[0].size());
  std::vector<std::atomic<int>> go(n);
  std::vector<std::atomic<pid_t>> tids(n);
  std::atomic<int> returned{0}, leader{-1};
  for (auto& g : go) g = -1;
  std::vector<std::thread> ts;
  for (int t = 0; t < n; ++t)
    ts.emplace_back([&, t] {
      tids[t] = sync_test::current_tid();
      for (int round = 0; round < static_cast<int>(orders.size()); ++round) {
        while (go[t].load() != round) std::this_thread::yield();
        if (barrier.wait()) leader = t;
        returned.fetch_add(1);
      }
    });
  std::vector<int> out;
  for (int round = 0; round < static_cast<int>(orders.size()); ++round) {
    returned = 0;
    for (int k = 0; k < n; ++k) {
      int t = orders[round][k];
      go[t] = round;
      if (k + 1 < n)
        while (!in_futex(tids[t].load())) usleep(100);
    }
    while (returned.load() != n) std::this_thread::yield();
    out.push_back(leader.load());
  }
  for (auto& t : ts) t.join();
  return out;
}

TEST(SyncBarrier, LeadersMatchTheCondvarBarrier) {
  constexpr int N = 4;
  std::minstd_rand rng(7);
  std::vector<std::vector<int>> orders;
  std::vector<int> last;
  for (int r = 0; r < 12; ++r) {
    std::vector<int> o(N);
    for (int i = 0; i < N; ++i) o[i] = i;
    std::shuffle(o.begin(), o.end(), rng);
    last.push_back(o.back());
    orders.push_back(o);
  }
  orva::sync::Barrier ours(N);
  struct Ours {
    orva::sync::Barrier& b;
    bool wait() { return b.wait().is_leader(); }
  } ours_adapter{ours};
  CondvarBarrier oracle(N);
  auto got = leaders_for(ours_adapter, orders);
  EXPECT_EQ(got, leaders_for(oracle, orders));
  EXPECT_EQ(got, last);
}

TEST(SyncBarrier, PartiesOfZeroAndOneNeverBlock) {
  for (orva::usize n : {0u, 1u}) {
    orva::sync::Barrier b(n);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(b.wait().is_leader()) << n;
  }
}

TEST(SyncBarrier, DebugForms) {
  orva::sync::Barrier b(4);
  EXPECT_EQ(show<"{:?}">(b), "Barrier { .. }");
  EXPECT_EQ(show<"{:?}">(orva::sync::BarrierWaitResult{true}),
            "BarrierWaitResult { is_leader: true }");
  EXPECT_EQ(show<"{:?}">(orva::sync::BarrierWaitResult{false}),
            "BarrierWaitResult { is_leader: false }");
  EXPECT_EQ(show<"{:#?}">(orva::sync::BarrierWaitResult{true}),
            "BarrierWaitResult {\n    is_leader: true,\n}");
}

}  // namespace

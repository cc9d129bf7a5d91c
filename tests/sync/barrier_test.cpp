// The barrier: one leader per generation, the last to arrive, and immediate
// reuse without a waiter missing its release.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <orva/sync/barrier.hpp>

#include "support/render.hpp"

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

// Thread identities.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <orva/thread/current.hpp>
#include <orva/thread/id.hpp>

using orva::thread::id::ThreadId;

namespace {

// Identities come from one counter for the whole process, so the test asks only for growth, not
// for steps of one; the first value depends on what ran before.
TEST(ThreadId, EveryNewIdentityIsLargerThanTheLast) {
  orva::u64 last = ThreadId::new_().value;
  // Zero must stay out of the sequence, because an empty identity slot reads as 0 (see the slot
  // check further down).
  EXPECT_GT(last, 0u);
  for (int i = 0; i < 1000; ++i) {
    orva::u64 next = ThreadId::new_().value;
    EXPECT_GT(next, last);
    last = next;
  }
}

TEST(ThreadId, ConcurrentIdentitiesAreUnique) {
  constexpr int kThreads = 8, kEach = 2000;
  // The outer vector gets its full size before a thread starts, so each thread appends to an
  // element of its own and no lock is needed.
  std::vector<std::vector<orva::u64>> got(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&got, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(ThreadId::new_().value);
      // Within one thread the order is the order of the counter.
      EXPECT_TRUE(std::is_sorted(got[t].begin(), got[t].end()));
    });
  for (auto& th : ts) th.join();
  std::vector<orva::u64> all;
  for (auto& v : got) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  // Sorting has put equal values side by side, so a single duplicate among the 16000 would be
  // found here.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(ThreadId, TheCurrentIdentityIsFixedPerThreadAndDistinctAcrossThreads) {
  orva::u64 mine = orva::thread::current::current_id().value;
  EXPECT_EQ(orva::thread::current::current_id().value, mine);
  EXPECT_EQ(orva::thread::current::id::ID, mine);
  // Both start values are ones the checks below reject, so a lambda that stored nothing would fail
  // the test.
  orva::u64 other = 0, other_slot_before = 1;
  std::thread([&] {
    other_slot_before = orva::thread::current::id::ID;
    other = orva::thread::current::current_id().value;
  }).join();
  EXPECT_EQ(other_slot_before, 0u);
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

TEST(ThreadId, CurrentTwiceGivesTheSameRecord) {
  // A fresh thread starts with an empty slot, which makes the reference count below exact.
  std::thread([] {
    auto a = orva::thread::current::current();
    auto b = orva::thread::current::current();
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.id().value, orva::thread::current::current_id().value);
    EXPECT_EQ(a.record()->strong.load(), 3u);  // a, b and the slot
    a.drop();
    b.drop();
  }).join();
}

}  // namespace

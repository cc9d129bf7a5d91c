// Hash keys: one random pair per thread, stepped by every new state, and a
// debug form that never shows them.
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <orva/hash/random.hpp>
#include <orva/random.hpp>

#include "support/render.hpp"

using orva::hash::RandomState;

TEST(RandomState, EachNewStateStepsTheThreadsFirstKey) {
  RandomState a = RandomState::new_();
  EXPECT_TRUE(orva::hash::random::new_::KEYS.initialized);
  RandomState b = RandomState::new_();
  EXPECT_EQ(b.k0(), a.k0() + 1);
  EXPECT_EQ(b.k1(), a.k1());
  EXPECT_EQ(orva::hash::random::new_::KEYS.keys.k0, b.k0() + 1);
}

TEST(RandomState, ThreadsDrawTheirOwnPairs) {
  std::vector<std::pair<orva::u64, orva::u64>> pairs(8);
  std::vector<std::thread> ts;
  for (size_t i = 0; i < pairs.size(); ++i)
    ts.emplace_back([&, i] {
      EXPECT_FALSE(orva::hash::random::new_::KEYS.initialized);
      RandomState s = RandomState::new_();
      pairs[i] = {s.k0(), s.k1()};
    });
  for (auto& t : ts) t.join();
  std::set<std::pair<orva::u64, orva::u64>> distinct(pairs.begin(), pairs.end());
  EXPECT_EQ(distinct.size(), pairs.size());
}

TEST(RandomState, TheDebugFormHidesTheKeys) {
  RandomState s = RandomState::new_();
  EXPECT_EQ(orva_test::show<"{:?}">(s), "RandomState { .. }");
  EXPECT_EQ(orva_test::show<"{:#?}">(s), "RandomState { .. }");
}

TEST(DefaultRandomSource, FillsEveryByte) {
  // 4096 bytes that stayed 0 where the source wrote nothing would show up
  // as far more than the ~16 zeros chance gives.
  std::vector<orva::u8> buf(4096, 0);
  orva::random::DefaultRandomSource::fill_bytes(orva::MutBytes(buf.data(), buf.size()));
  size_t zeros = 0;
  for (auto b : buf) zeros += b == 0;
  EXPECT_LT(zeros, 64u);
  orva::random::DefaultRandomSource::fill_bytes(orva::MutBytes(buf.data(), 0));
}

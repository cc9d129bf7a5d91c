// The growable array of plain elements under strings and byte buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <orva/vec.hpp>

namespace {

using orva::vec::Vec;

TEST(Vec, GrowsByTheBufferPolicyAndMoves) {
  Vec<uint8_t> b;
  std::vector<size_t> caps;
  for (int i = 0; i < 40; ++i) {
    b.push(uint8_t(i));
    // A capacity is recorded only when it changes, so 40 pushes leave just the growth steps: the
    // 9th push moves 8 to 16, the 17th to 32 and the 33rd to 64.
    if (caps.empty() || caps.back() != b.capacity()) caps.push_back(b.capacity());
  }
  EXPECT_EQ(caps, (std::vector<size_t>{8, 16, 32, 64}));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(b[i], i);

  Vec<uint16_t> w;
  for (int i = 0; i < 5; ++i) w.push(uint16_t(i * 1000));
  EXPECT_EQ(w.capacity(), 8u);  // 4, then doubled
  // Three more elements on top of five fill the capacity of 8 exactly.
  const uint16_t more[] = {1, 2, 3};
  w.extend_from_slice(orva::Slice<const uint16_t>(more, 3));
  EXPECT_EQ(w.len(), 8u);
  EXPECT_EQ(w[7], 3);

  Vec<uint16_t> moved = static_cast<Vec<uint16_t>&&>(w);
  EXPECT_EQ(moved.len(), 8u);
  EXPECT_EQ(w.len(), 0u);
  EXPECT_EQ(w.capacity(), 0u);

  uint16_t* p;
  size_t len, cap;
  // Ownership of the allocation passes out through the three values, and back is rebuilt from the
  // same three.
  moved.into_raw_parts(p, len, cap);
  EXPECT_EQ(len, 8u);
  EXPECT_EQ(moved.capacity(), 0u);
  Vec<uint16_t> back = Vec<uint16_t>::from_raw_parts(p, len, cap);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[4], 4000);

  const uint8_t src[] = {9, 8, 7};
  // A copy from a slice is sized to its length, not to the growth steps.
  Vec<uint8_t> exact = Vec<uint8_t>::from_slice(orva::Slice<const uint8_t>(src, 3));
  EXPECT_EQ(exact.capacity(), 3u);
  EXPECT_EQ(Vec<uint8_t>::from_slice(orva::Slice<const uint8_t>()).capacity(), 0u);
}

}  // namespace

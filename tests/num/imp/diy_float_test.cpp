// The 64-bit working float: rounded products, normalization and its misuse.
#include <gtest/gtest.h>

#include <orva/num/imp/diy_float.hpp>

#include "support/child.hpp"

namespace {

using orva::u64;
using orva::num::imp::diy_float::Fp;

TEST(DiyFloat, MulRoundsToNearest) {
  u64 s = 1;
  for (int i = 0; i < 10000; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The top bit is forced on in a only, so b also covers factors that are not normalized.
    const u64 a = s | (u64{1} << 63);
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    const u64 b = s;
    const Fp p = Fp{a, -10}.mul(Fp{b, 7});
    const unsigned __int128 full = static_cast<unsigned __int128>(a) * b;
    const u64 hi = static_cast<u64>(full >> 64);
    const u64 lo = static_cast<u64>(full);
    // Bit 63 of the low half is worth one half of the result, so adding it rounds to nearest with
    // halves going up. The high half is at most 2^64 - 2, so this cannot overflow.
    ASSERT_EQ(p.f, hi + (lo >> 63)) << a << " " << b;
    // Dropping the low 64 bits of the product adds 64 to the exponent.
    ASSERT_EQ(p.e, -10 + 7 + 64);
  }
}

TEST(DiyFloat, Normalize) {
  const Fp a = Fp{1, 0}.normalize();
  EXPECT_EQ(a.f, u64{1} << 63);
  EXPECT_EQ(a.e, -63);
  // Going from exponent 5 to -3 is a left shift by 8, which leaves the value unchanged.
  const Fp b = Fp{0x1234, 5}.normalize_to(-3);
  EXPECT_EQ(b.f, u64{0x1234} << 8);
  EXPECT_EQ(b.e, -3);
}

TEST(DiyFloat, NormalizeToMisusePanics) {
  // Raising the exponent from 0 to 4 would need a right shift.
  auto r = orva_test::run_in_child([] { (void)Fp{1, 0}.normalize_to(4); });
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_NE(r.err.find("assertion failed: edelta >= 0"), std::string::npos)
      << orva_test::describe(r);
  // 3 << 62 already has its top bit set, so one more left shift would lose it.
  r = orva_test::run_in_child([] { (void)Fp{u64{3} << 62, 0}.normalize_to(-1); });
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_NE(r.err.find("assertion `left == right` failed"), std::string::npos)
      << orva_test::describe(r);
}

}  // namespace

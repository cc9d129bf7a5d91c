// Big32x40 against 128-bit arithmetic where values fit, and against its own
// inverse operations beyond; overflow and underflow panic.
#include <gtest/gtest.h>

#include <orva/num/imp/bignum.hpp>

#include "support/child.hpp"

namespace {

using orva::u32;
using orva::u64;
using orva::usize;
using orva::num::imp::bignum::Big32x40;
using u128 = unsigned __int128;

// Folds the limbs from the top down: size 2 with base {5, 1} gives 1 * 2^32 + 5.
u128 value(const Big32x40& b) {
  u128 v = 0;
  for (usize i = b.size; i > 0; --i) {
    // A non-fatal check, because gtest's ASSERT macros need a function returning void.
    EXPECT_LT(i, 5u) << "does not fit 128 bits";
    v = (v << 32) | b.base[i - 1];
  }
  return v;
}

// from_u64 takes 64 bits at a time, so the high half goes in first, moves up by 64, and the low
// half is added below it.
Big32x40 big(u128 v) {
  Big32x40 b = Big32x40::from_u64(static_cast<u64>(v >> 64));
  b.mul_pow2(64);
  Big32x40 lo = Big32x40::from_u64(static_cast<u64>(v));
  return b.add(lo);
}

// A xorshift step. The state must not be zero, as zero would only produce zero again.
u64 rnd(u64& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

TEST(Bignum, ArithmeticAgainst128Bits) {
  u64 s = 7;
  for (int i = 0; i < 20000; ++i) {
    // The random shift varies the operand lengths. Both stay below 2^64, so the sum, the product
    // and a shift by at most 59 all fit in the 128-bit reference.
    const u128 a = rnd(s) >> (rnd(s) % 64);
    const u128 b = rnd(s) >> (rnd(s) % 64);
    const u32 m = static_cast<u32>(rnd(s));
    Big32x40 x = big(a);
    ASSERT_TRUE(value(x) == a);
    // The operations change their object in place, so each one works on a copy and x keeps the
    // value a.
    ASSERT_TRUE(value(Big32x40(x).add(big(b))) == a + b);
    ASSERT_TRUE(value(Big32x40(x).mul_small(m)) == a * m);
    ASSERT_TRUE(value(Big32x40(x).add_small(m)) == a + m);
    ASSERT_TRUE(value(Big32x40(x).mul_pow2(i % 60)) == a << (i % 60));
    ASSERT_TRUE(value(Big32x40(x).mul_digits(big(b).digits())) == a * b);
    // Subtracting a larger number panics, so that order is left to the panic test below.
    if (a >= b) {
      ASSERT_TRUE(value(Big32x40(x).sub(big(b))) == a - b);
    }
    if (m != 0) {
      Big32x40 q = x;
      const u32 r = q.div_rem_small(m);
      ASSERT_TRUE(value(q) == a / m);
      ASSERT_EQ(r, static_cast<u32>(a % m));
    }
    ASSERT_EQ(x.cmp(big(b)), a < b ? -1 : a > b ? 1 : 0);
    usize bits = 0;
    for (u128 t = a; t != 0; t >>= 1) ++bits;
    ASSERT_EQ(x.bit_length(), bits);
    ASSERT_EQ(x.is_zero(), a == 0);
    for (usize j = 0; j < 128; j += 13) ASSERT_EQ(x.get_bit(j), ((a >> j) & 1) != 0);
  }
  Big32x40 p5 = Big32x40::from_small(1);
  p5.mul_pow5(27);
  u128 want = 1;
  for (int i = 0; i < 27; ++i) want *= 5;
  EXPECT_TRUE(value(p5) == want);
}

TEST(Bignum, WideValuesRoundTrip) {
  // Near the 1280-bit capacity: multiply up, then divide back down.
  Big32x40 x = Big32x40::from_u64(0xFFFFFFFFFFFFFFFFull);
  x.mul_pow2(1000);
  // 64 bits, shifted by 1000 and multiplied by 5^90 (209 bits), come to 1273 bits, which leaves
  // room for the doubling below.
  x.mul_pow5(90);
  EXPECT_GT(x.bit_length(), 1200u);
  Big32x40 y = x;
  y.mul_digits(Big32x40::from_small(1).digits());
  EXPECT_TRUE(x == y);
  Big32x40 twice = x;
  twice.add(x);
  Big32x40 shifted = x;
  shifted.mul_pow2(1);
  EXPECT_TRUE(twice == shifted);
  // y still equals x, so it holds 90 factors of five and each division must leave no remainder.
  for (int i = 0; i < 90; ++i) ASSERT_EQ(y.div_rem_small(5), 0u);
  Big32x40 back = Big32x40::from_u64(0xFFFFFFFFFFFFFFFFull);
  back.mul_pow2(1000);
  EXPECT_TRUE(y == back);
  y.sub(back);
  EXPECT_TRUE(y.is_zero());
  EXPECT_EQ(y.bit_length(), 0u);
}

TEST(Bignum, OverflowAndUnderflowPanic) {
  const struct {
    void (*run)();
    const char* message;
  } cases[] = {
      {[] { (void)Big32x40::from_small(1).sub(Big32x40::from_small(2)); },
       "assertion failed: noborrow"},
      {[] { (void)Big32x40::from_small(1).mul_pow2(1280); }, "assertion failed: digits < 40"},
      {[] { (void)Big32x40::from_small(1).mul_pow2(1279).mul_small(2); }, "index out of bounds"},
      {[] { (void)Big32x40::from_small(3).mul_pow2(1279); }, "index out of bounds"},
  };
  // 2^1280 would start in limb 40, one past the last. 1279 is 39 * 32 + 31, so 2^1279 is the top
  // bit, and 3 * 2^1279 or a further doubling carries out of the array.
  for (const auto& c : cases) {
    const orva_test::ChildResult r = orva_test::run_in_child(c.run);
    // The panic ends the process, so each case runs in a child, and the exit code and the message
    // are both checked.
    EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << orva_test::describe(r);
  }
}

}  // namespace

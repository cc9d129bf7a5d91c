// Integer formatting for every width: 64-bit and narrower against
// std::to_chars and snprintf, 128-bit against a plain long-division reference
// written here, exponent forms against digit-string rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <orva/fmt.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>

#include "support/sink.hpp"

namespace {

using namespace orva;
using orva::fmt::Formatter;
using orva::fmt::FormattingOptions;
using orva_test::render;
using orva_test::with_options;

// These bits are or-ed into the flags argument of run. The tests set W or P together with a width
// or precision that should count; P is what tells an explicit precision of 0 from none, since the
// exponent test passes 0 in the field for both.
constexpr u32 DEF = FormattingOptions::DEFAULT_FLAGS;
constexpr u32 W = FormattingOptions::WIDTH_GIVEN;
constexpr u32 P = FormattingOptions::PRECISION_GIVEN;
constexpr u32 PLUS = FormattingOptions::SIGN_PLUS;
constexpr u32 ALT = FormattingOptions::ALTERNATE;
constexpr u32 ZERO = FormattingOptions::SIGN_AWARE_ZERO_PAD;
constexpr u32 LHEX = FormattingOptions::DEBUG_LOWER_HEX;
constexpr u32 UHEX = FormattingOptions::DEBUG_UPPER_HEX;
// Used in place of DEF and not or-ed onto it: the default word, 0x60000020 in write_test.cpp, has
// bits 29 and 30 set for "no alignment", and left alignment needs both of them clear.
constexpr u32 LEFT_ALIGN = 0x20u;  // fill ' ', alignment left

// Xorshift state shared by the tests in this file. The fixed seed makes a full run repeatable, but
// the values one test sees depend on how many draws came before it, so a filtered run can use
// other samples. The state must not be zero, which xorshift maps to itself.
u64 rng_state = 0x9E3779B97F4A7C15ull;
u64 next_random() {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 7;
  rng_state ^= rng_state << 17;
  return rng_state;
}

template <typename T>
std::vector<T> sample_values() {
  using L = std::numeric_limits<T>;
  // The T(...) casts are needed because arithmetic on 8- and 16-bit types yields int, which braces
  // refuse to narrow.
  std::vector<T> v = {L::min(), L::max(), T(0), T(1), T(L::max() - 1), T(L::min() + 1)};
  if constexpr (std::is_signed_v<T>) v.insert(v.end(), {T(-1), T(-9), T(-10), T(-100)});
  // The counter is floating point so that the last multiplication cannot wrap round and keep the
  // loop going: for u8 it takes 1, 10 and 100, then stops at 1000. The neighbours of a power of
  // ten sit where the digit count changes, such as 99, 100 and 101.
  for (long double p = 1; p <= static_cast<long double>(L::max()); p *= 10) {
    T x = static_cast<T>(p);
    v.insert(v.end(), {x, T(x - 1), T(x + 1)});
    if constexpr (std::is_signed_v<T>) v.insert(v.end(), {T(-x), T(-x + 1)});
  }
  for (int i = 0; i < 400; ++i) {
    // The random shift of 0 to 63 bits spreads the samples over short and long numbers; unshifted
    // draws would nearly all have 19 or 20 digits. Casting to a narrower or signed T keeps the low
    // bits, so signed types get negative samples too.
    u64 r = next_random() >> (next_random() % 64);
    v.push_back(static_cast<T>(r));
  }
  return v;
}

template <typename T>
std::string to_chars_str(T v, int base) {
  // Room for 64 binary digits, the longest output asked for here. std::to_chars writes no
  // terminating null, so the string is cut at r.ptr.
  char buf[80];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  return std::string(buf, r.ptr);
}

template <typename T>
std::string cfmt(const char* f, T v) {
  char buf[128];
  // Widening by signedness keeps the value, so i8 -1 stays -1 and u8 255 stays 255. It also means
  // that f has to use the ll length modifier whatever T is.
  if constexpr (std::is_signed_v<T>)
    std::snprintf(buf, sizeof buf, f, static_cast<long long>(v));
  else
    std::snprintf(buf, sizeof buf, f, static_cast<unsigned long long>(v));
  return buf;
}

template <typename Trait, typename T>
std::string run(T v, u32 flags = DEF, u16 width = 0, u16 precision = 0) {
  // A failing Trait::fmt comes back from with_options as "<error>", which matches no expected
  // number, so the comparisons also check for success.
  return with_options(flags, width, precision, [&](Formatter& f) { return Trait::fmt(v, f); });
}

std::string upper(std::string s) {
  // std::toupper is undefined for negative char values, hence the cast. Callers add "0x" after
  // this call, because the prefix stays lower case even for upper-case digits.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

template <typename T>
class IntegerWidths : public ::testing::Test {};
using NarrowTypes = ::testing::Types<u8, u16, u32, u64, i8, i16, i32, i64>;
TYPED_TEST_SUITE(IntegerWidths, NarrowTypes);

TYPED_TEST(IntegerWidths, AgainstToCharsAndSnprintf) {
  using T = TypeParam;
  using U = std::make_unsigned_t<T>;
  const bool s = std::is_signed_v<T>;
  for (T v : sample_values<T>()) {
    // The radix forms print the two's complement pattern at the width of T and no minus sign: i8
    // -1 becomes 255 here and is expected as "ff".
    const U bits = static_cast<U>(v);
    const std::string dec = to_chars_str(v, 10);
    EXPECT_EQ(run<fmt::Display<T>>(v), dec);
    EXPECT_EQ(run<fmt::Debug<T>>(v), dec);
    // A 64-bit decimal takes at most 20 characters, so a width of 25 forces padding for each
    // sample.
    EXPECT_EQ(run<fmt::Display<T>>(v, DEF | W, 25), cfmt(s ? "%25lld" : "%25llu", v));
    EXPECT_EQ(run<fmt::Display<T>>(v, LEFT_ALIGN | W, 25), cfmt(s ? "%-25lld" : "%-25llu", v));
    EXPECT_EQ(run<fmt::Display<T>>(v, DEF | ZERO | W, 25), cfmt(s ? "%025lld" : "%025llu", v));
    // C ignores the + flag for unsigned conversions, so the plus is literal text in the unsigned
    // format. In the zero-padded case below, that literal uses one of the 25 columns, which leaves
    // %024llu for the digits.
    EXPECT_EQ(run<fmt::Display<T>>(v, DEF | PLUS), cfmt(s ? "%+lld" : "+%llu", v));
    EXPECT_EQ(run<fmt::Display<T>>(v, DEF | PLUS | ZERO | W, 25),
              s ? cfmt("%+025lld", v) : "+" + cfmt("%024llu", v));

    const std::string hex = to_chars_str(bits, 16);
    EXPECT_EQ(run<fmt::LowerHex<T>>(v), hex);
    EXPECT_EQ(run<fmt::UpperHex<T>>(v), upper(hex));
    EXPECT_EQ(run<fmt::Octal<T>>(v), to_chars_str(bits, 8));
    EXPECT_EQ(run<fmt::Binary<T>>(v), to_chars_str(bits, 2));
    EXPECT_EQ(run<fmt::LowerHex<T>>(v, DEF | ALT), "0x" + hex);
    EXPECT_EQ(run<fmt::UpperHex<T>>(v, DEF | ALT), "0x" + upper(hex));
    EXPECT_EQ(run<fmt::Octal<T>>(v, DEF | ALT), "0o" + to_chars_str(bits, 8));
    EXPECT_EQ(run<fmt::Binary<T>>(v, DEF | ALT), "0b" + to_chars_str(bits, 2));
    EXPECT_EQ(run<fmt::LowerHex<T>>(v, DEF | PLUS), "+" + hex);  // the pattern is never negative
    // printf's # adds no prefix to zero, whereas the checks above expect "0x0", so zero cannot be
    // compared this way. The width of 20 includes the prefix: 0xff gives "0x", sixteen zeros and
    // "ff".
    if (bits != 0) {
      EXPECT_EQ(run<fmt::LowerHex<T>>(v, DEF | ALT | ZERO | W, 20), cfmt("%#020llx", bits));
      EXPECT_EQ(run<fmt::UpperHex<T>>(v, DEF | W, 20), cfmt("%20llX", bits));
    }
    EXPECT_EQ(run<fmt::Debug<T>>(v, DEF | LHEX), hex);
    EXPECT_EQ(run<fmt::Debug<T>>(v, DEF | UHEX), upper(hex));
    EXPECT_EQ(run<fmt::Debug<T>>(v, DEF | LHEX | ALT), "0x" + hex);
    EXPECT_EQ(run<fmt::Debug<T>>(v, DEF | LHEX | UHEX), hex);  // lower wins

    // The digits are written backwards from the end of the buffer, so the text ends at byte 40
    // whatever its length. Forty bytes are just enough for the smallest i128, a sign and 39
    // digits.
    fmt::num::DecimalBuffer b;
    Str t = fmt::num::format_into(v, b);
    EXPECT_EQ(std::string(t), dec);
    EXPECT_EQ(t.ptr + t.len, reinterpret_cast<const char*>(b.buf) + 40);
  }
}

// --- 128 bits --------------------------------------------------------------

std::string ref_u128(u128 v, unsigned base) {
  // The loop below produces no digit for zero, so zero needs its own answer.
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    // Remainders come out lowest digit first, hence the reversal afterwards. The digit string
    // limits base to 16.
    s.push_back("0123456789abcdef"[static_cast<unsigned>(v % base)]);
    v /= base;
  }
  std::reverse(s.begin(), s.end());
  return s;
}
std::string ref_i128(i128 v) {
  if (v >= 0) return ref_u128(static_cast<u128>(v), 10);
  // The negation is done on the unsigned value because the smallest i128 has no positive
  // counterpart: 0 - 2^127 wraps to 2^127, the magnitude wanted.
  return "-" + ref_u128(u128{0} - static_cast<u128>(v), 10);
}

std::vector<u128> sample_u128() {
  std::vector<u128> v = {
      0, 1, ~u128{0}, ~u128{0} - 1, u128{1} << 64, (u128{1} << 64) - 1, u128{1} << 127};
  u128 p = 1;
  // 10^38 is the largest power of ten that fits in 128 bits. At that step p * 9 and the final p *=
  // 10 wrap, which is defined for unsigned types and merely yields one more sample.
  for (int i = 0; i <= 38; ++i, p *= 10) v.insert(v.end(), {p, p - 1, p + 1, p * 9});
  for (int i = 0; i < 3000; ++i) {
    u128 r = (static_cast<u128>(next_random()) << 64) | next_random();
    v.push_back(r >> (next_random() % 128));
  }
  return v;
}

TEST(Integer128, DecimalAndRadixAgainstLongDivision) {
  for (u128 u : sample_u128()) {
    // The same 128 bits are tested under both types, so samples with the top bit set serve as
    // negative i128 values.
    const i128 s = static_cast<i128>(u);
    EXPECT_EQ(run<fmt::Display<u128>>(u), ref_u128(u, 10));
    EXPECT_EQ(run<fmt::Display<i128>>(s), ref_i128(s));
    EXPECT_EQ(run<fmt::LowerHex<u128>>(u), ref_u128(u, 16));
    EXPECT_EQ(run<fmt::UpperHex<i128>>(s), upper(ref_u128(u, 16)));
    EXPECT_EQ(run<fmt::Octal<i128>>(s), ref_u128(u, 8));
    EXPECT_EQ(run<fmt::Binary<u128>>(u), ref_u128(u, 2));
    EXPECT_EQ(run<fmt::Debug<i128>>(s, DEF | LHEX | ALT), "0x" + ref_u128(u, 16));
    fmt::num::DecimalBuffer b;
    Str t = fmt::num::format_into(s, b);
    EXPECT_EQ(std::string(t), ref_i128(s));
    // This reuses the buffer that t still points into, so the signed text has to be compared
    // before this call.
    t = fmt::num::format_into(u, b);
    EXPECT_EQ(std::string(t), ref_u128(u, 10));
  }
}

TEST(Integer128, Extremes) {
  const u128 max = ~u128{0};
  const i128 min = static_cast<i128>(u128{1} << 127);
  // Typed u128 so that e16 * e16 is computed in 128 bits. The products, 10^32 and 10^32 + 1, have
  // long runs of inner zeros, which would come out short if a converter that splits the number
  // into chunks dropped a chunk's leading zeros.
  u128 e16 = 10000000000000000ull;
  EXPECT_EQ(run<fmt::Display<u128>>(max), "340282366920938463463374607431768211455");
  EXPECT_EQ(run<fmt::Display<i128>>(min), "-170141183460469231731687303715884105728");
  EXPECT_EQ(run<fmt::Display<u128>>(e16), "10000000000000000");
  EXPECT_EQ(run<fmt::Display<u128>>(e16 * e16), "100000000000000000000000000000000");
  EXPECT_EQ(run<fmt::Display<u128>>(e16 * e16 + 1), "100000000000000000000000000000001");
  // Sign and digits take 40 characters, so a width of 45 leaves five zeros, placed between the
  // sign and the first digit.
  EXPECT_EQ(run<fmt::Display<i128>>(min, DEF | ZERO | W, 45),
            "-00000170141183460469231731687303715884105728");
  EXPECT_EQ(run<fmt::LowerHex<i128>>(i128{-1}), std::string(32, 'f'));
  EXPECT_EQ(run<fmt::Binary<i128>>(i128{-1}, DEF | ALT), "0b" + std::string(128, '1'));
}

// --- the edge cases of the narrow widths ------------------------------------

TEST(Integer, EdgeCases) {
  struct Case {
    std::string got, want;
  };
  // Typed i8 so that the radix forms show 8 bits; the plain int -5 in the table gives eight hex
  // digits instead.
  const i8 m1 = -1;
  const Case cases[] = {
      {render(ORVA_FORMAT_ARGS("{} {:x} {:b} {:o} {:e}", 0, 0, 0, 0, 0)), "0 0 0 0 0e0"},
      {render(ORVA_FORMAT_ARGS("{}", std::numeric_limits<i64>::min())), "-9223372036854775808"},
      {render(ORVA_FORMAT_ARGS("{}", std::numeric_limits<u64>::max())), "18446744073709551615"},
      {render(ORVA_FORMAT_ARGS("{0:x} {0:b} {0:#x} {0:x?} {0:#x?} {0:X?} {0}", m1)),
       "ff 11111111 0xff ff 0xff FF -1"},
      {render(ORVA_FORMAT_ARGS("{:#X}", 255)), "0xFF"},
      {render(ORVA_FORMAT_ARGS("{:#010x}", u32{255})), "0x000000ff"},
      {render(ORVA_FORMAT_ARGS("{:#018x}", u64{0xbeef})), "0x000000000000beef"},
      {render(ORVA_FORMAT_ARGS("{:+} {:+} {:+x}", 5, -5, -5)), "+5 -5 +fffffffb"},
      {render(ORVA_FORMAT_ARGS("{} {}", 7ll, 8ull)), "7 8"},
      {render(ORVA_FORMAT_ARGS("{} {} {}", u8{255}, u8{100}, u8{9})), "255 100 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  std::atomic<u32> au{255};
  std::atomic<i64> ai{-3};
  EXPECT_EQ(render(ORVA_FORMAT_ARGS("{:?} {:#x?} {:?}", au, au, ai)), "255 0xff -3");
  fmt::num::DecimalBuffer b;
  Str t = fmt::num::format_into(i8{-128}, b);
  EXPECT_EQ(std::string(t), "-128");
  // "-128" is four characters, so it starts at 40 - 4 = 36.
  EXPECT_EQ(reinterpret_cast<const u8*>(t.ptr), b.buf + 36);
}

// --- scientific notation ---------------------------------------------------

TEST(Exponent, Table) {
  struct Case {
    std::string got, want;
  };
  // Rounding goes to nearest with ties to an even last digit: at one decimal 125 gives 1.2 and 135
  // gives 1.4, but 1251 lies above the tie and gives 1.3. A carry can lengthen the number: 995
  // becomes 1.0e3. Without a precision, trailing zeros are dropped.
  const Case cases[] = {
      {render(ORVA_FORMAT_ARGS("{:e}", 1200)), "1.2e3"},
      {render(ORVA_FORMAT_ARGS("{:e}", 1000)), "1e3"},
      {render(ORVA_FORMAT_ARGS("{:.2e}", 1234)), "1.23e3"},
      {render(ORVA_FORMAT_ARGS("{:.1e}", 125)), "1.2e2"},
      {render(ORVA_FORMAT_ARGS("{:.1e}", 135)), "1.4e2"},
      {render(ORVA_FORMAT_ARGS("{:.1e}", 126)), "1.3e2"},
      {render(ORVA_FORMAT_ARGS("{:.1e}", 1251)), "1.3e3"},
      {render(ORVA_FORMAT_ARGS("{:.1e}", 995)), "1.0e3"},
      {render(ORVA_FORMAT_ARGS("{:.0e}", 1234)), "1e3"},
      {render(ORVA_FORMAT_ARGS("{:.0e}", 25)), "2e1"},
      {render(ORVA_FORMAT_ARGS("{:.0e}", 35)), "4e1"},
      {render(ORVA_FORMAT_ARGS("{:.0e}", 96)), "1e2"},
      {render(ORVA_FORMAT_ARGS("{:.3e}", 5)), "5.000e0"},
      {render(ORVA_FORMAT_ARGS("{:.3e}", 0)), "0.000e0"},
      {render(ORVA_FORMAT_ARGS("{:.3e}", 1234)), "1.234e3"},
      {render(ORVA_FORMAT_ARGS("{:.5e}", 1234)), "1.23400e3"},
      {render(ORVA_FORMAT_ARGS("{:e}", -5)), "-5e0"},
      {render(ORVA_FORMAT_ARGS("{:+e}", 5)), "+5e0"},
      {render(ORVA_FORMAT_ARGS("{:+.2e}", 5)), "+5.00e0"},
      {render(ORVA_FORMAT_ARGS("{:.2e}", -5)), "-5.00e0"},
      {render(ORVA_FORMAT_ARGS("{:E}", 1200)), "1.2E3"},
      {render(ORVA_FORMAT_ARGS("{:e}", u64{10000000000000000000ull})), "1e19"},
      {render(ORVA_FORMAT_ARGS("{:e}", std::numeric_limits<u64>::max())),
       "1.8446744073709551615e19"},
      {render(ORVA_FORMAT_ARGS("{:e}", std::numeric_limits<i64>::min())),
       "-9.223372036854775808e18"},
      {render(ORVA_FORMAT_ARGS("{:e}", ~u128{0})), "3.40282366920938463463374607431768211455e38"},
      {render(ORVA_FORMAT_ARGS("{:.2e}", ~u128{0})), "3.40e38"},
      {render(ORVA_FORMAT_ARGS("{:E}", static_cast<i128>(u128{1} << 127))),
       "-1.70141183460469231731687303715884105728E38"},
      {render(ORVA_FORMAT_ARGS("{:010e}", -1200)), "-00001.2e3"},
      {render(ORVA_FORMAT_ARGS("{:010.3e}", -5)), "-005.000e0"},
      {render(ORVA_FORMAT_ARGS("{:>10.3e}|{:<10e}|{:^9e}", 5, 12, 7)),
       "   5.000e0|1.2e1     |   7e0   "},
      {render(ORVA_FORMAT_ARGS("{:e}", u8{120})), "1.2e2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Scientific text computed on the decimal digit string: the independent
// rounding of the oracle.
std::string ref_exp(std::string digits, bool neg, bool plus, int precision) {
  int x = static_cast<int>(digits.size()) - 1;
  std::string mant;
  int zeros = 0;
  // A negative precision stands for none given: the digits stay exact and lose their trailing
  // zeros, but one digit is kept so that "0" does not become empty.
  if (precision < 0) {
    mant = digits;
    while (mant.size() > 1 && mant.back() == '0') mant.pop_back();
  } else if (precision < x) {
    mant = digits.substr(0, precision + 1);
    std::string rest = digits.substr(precision + 1);
    // rest has at least one digit here because precision is less than x. Anything non-zero after a
    // leading 5 puts it above the tie.
    bool above =
        rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos);
    bool tie = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
    if (above || (tie && (mant.back() - '0') % 2 == 1)) {
      int i = static_cast<int>(mant.size()) - 1;
      while (i >= 0 && mant[i] == '9') mant[i--] = '0';
      if (i < 0) {
        // The carry ran through the whole mantissa, which is now all zeros. Putting a 1 in front
        // and dropping one zero keeps the digit count, and the exponent takes up the shift: "99"
        // with x = 2 becomes "10" with x = 3.
        mant = "1" + mant.substr(0, mant.size() - 1);
        ++x;
      } else {
        ++mant[i];
      }
    }
  } else {
    mant = digits;
    zeros = precision - x;
  }
  std::string out = neg ? "-" : plus ? "+" : "";
  out += mant[0];
  if (mant.size() > 1 || zeros > 0) out += "." + mant.substr(1) + std::string(zeros, '0');
  return out + "e" + std::to_string(x);
}

TEST(Exponent, AgainstDigitStringRounding) {
  for (u128 u : sample_u128()) {
    const u64 n = static_cast<u64>(u);
    const i64 s = static_cast<i64>(n);
    // The precisions run from -1 to 22 one by one, then 31 and 40. That passes the 20 digits of a
    // u64 and the 39 of a u128, so the zero filling after the exact digits is reached for both.
    for (int p = -1; p <= 40; p += (p < 22 ? 1 : 9)) {
      const u32 flags = p < 0 ? DEF : DEF | P;
      const u16 prec = static_cast<u16>(p < 0 ? 0 : p);
      EXPECT_EQ(run<fmt::LowerExp<u128>>(u, flags, 0, prec),
                ref_exp(ref_u128(u, 10), false, false, p));
      EXPECT_EQ(run<fmt::LowerExp<u64>>(n, flags, 0, prec),
                ref_exp(to_chars_str(n, 10), false, false, p));
      // Subtracting in u64 gives 2^63 for the smallest i64, where -s would overflow. PLUS is set
      // in the signed check although s may be negative, since a minus sign has to take precedence
      // over it.
      const u64 mag = s < 0 ? u64{0} - n : n;
      EXPECT_EQ(run<fmt::LowerExp<i64>>(s, flags | PLUS, 0, prec),
                ref_exp(to_chars_str(mag, 10), s < 0, true, p));
    }
  }
}

}  // namespace

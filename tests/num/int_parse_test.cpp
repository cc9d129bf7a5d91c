// Integer parsing for every width and radix, checked against std::from_chars
// (up to 64 bits) and an exact reference (128 bits), plus the error kinds'
// order of precedence and the radix panic.
#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <random>
#include <string>
#include <type_traits>

#include <orva/num/parse.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/panicking/hook.hpp>

using orva::i128;
using orva::Str;
using orva::u128;
using orva::u32;
using orva::u64;
using orva::u8;
using orva::num::IntErrorKind;

namespace {

// The standard trait can be false for a 128-bit extension type in strict standard mode, so i128 is
// named explicitly; every sign-dependent branch below relies on this.
template <typename T>
constexpr bool is_signed_v = std::is_signed_v<T> || std::is_same_v<T, i128>;

// What parsing must give: a value or a kind.
template <typename T>
struct Outcome {
  bool ok;
  T value;
  IntErrorKind kind;
  // Only the active half counts: two successes compare values and two failures compare kinds. The
  // filler value 0 and filler kind Empty used throughout therefore never affect a result.
  bool operator==(const Outcome& o) const {
    return ok == o.ok && (ok ? value == o.value : kind == o.kind);
  }
};

template <typename T>
std::string show(T v) {
  // std::to_string has no 128-bit overload, hence the manual branch. The 8-bit types promote to
  // int here, so they print as numbers and not as characters.
  if constexpr (sizeof(T) <= 8) {
    return std::to_string(v);
  } else {
    bool neg = v < 0;
    // Negating in u128 keeps the minimum exact: for -2^127 the subtraction wraps to 2^127, which
    // i128 itself cannot hold.
    u128 m = neg ? u128(0) - u128(v) : u128(v);
    std::string s;
    do {
      s.insert(s.begin(), char('0' + int(m % 10)));
      m /= 10;
    } while (m != 0);
    return neg ? "-" + s : s;
  }
}

template <typename T>
std::ostream& operator<<(std::ostream& os, const Outcome<T>& o) {
  if (o.ok) return os << "Ok(" << show(o.value) << ")";
  return os << "Err(" << int(o.kind) << ")";
}

template <typename T>
Outcome<T> ours(const std::string& s, u32 radix) {
  auto r = orva::num::from_str_radix<T>(Str(s), radix);
  // The radix must lie in 2 to 36, since from_str_radix panics otherwise instead of returning an
  // error.
  if (r.is_ok()) return {true, r.value(), IntErrorKind::Empty};
  return {false, T(0), r.error().kind};
}

// The digit value of a character, or 99.
int digit_of(char c) {
  // 99 is at least as large as any radix up to 36, so the caller's single test against the radix
  // rejects both foreign characters and digits too large for it.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The expected outcome. Up to 64 bits std::from_chars decides value and
// overflow of the longest digit prefix; for 128 bits an exact accumulation
// with division-based bounds does (itself checked against from_chars below).
template <typename T>
Outcome<T> expected(const std::string& s, u32 radix) {
  if (s.empty()) return {false, 0, IntErrorKind::Empty};
  // A lone sign has no digits but is not empty text, so it must be caught before the sign is
  // stripped and the rest looks empty.
  if (s == "+" || s == "-") return {false, 0, IntErrorKind::InvalidDigit};
  // std::from_chars accepts no leading '+', so it is removed here; a '-' stays for the branches
  // below to judge.
  std::string t = s[0] == '+' ? s.substr(1) : s;
  // from_chars would take this '-' for a sign; after '+' it is a bad digit.
  if (s[0] == '+' && t[0] == '-') return {false, 0, IntErrorKind::InvalidDigit};
  if constexpr (sizeof(T) <= 8) {
    T v{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), v, int(radix));
    // Covers text with no leading digit, and also a '-' before an unsigned type, which from_chars
    // does not treat as a sign.
    if (r.ec == std::errc::invalid_argument) return {false, 0, IntErrorKind::InvalidDigit};
    if (r.ec == std::errc::result_out_of_range)
      return {false, 0, t[0] == '-' ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow};
    // Checked after overflow on purpose: when the digit prefix is already out of range, a bad
    // character behind it must not change the kind. For i8 in radix 10, "1000x" is PosOverflow and
    // "100x" is InvalidDigit.
    if (r.ptr != t.data() + t.size()) return {false, 0, IntErrorKind::InvalidDigit};
    return {true, v, IntErrorKind::Empty};
  } else {
    bool neg = false;
    size_t i = 0;
    if (is_signed_v<T> && t[0] == '-') {
      neg = true;
      i = 1;
    }
    if (i == t.size()) return {false, 0, IntErrorKind::InvalidDigit};
    // The negative side reaches one further than the positive one, so min itself is accepted.
    const u128 limit = neg ? u128(1) << 127 : u128(std::numeric_limits<T>::max());
    u128 m = 0;
    for (; i < t.size(); ++i) {
      int d = digit_of(t[i]);
      if (d >= int(radix)) return {false, 0, IntErrorKind::InvalidDigit};
      // The first position that goes out of range decides.
      if (m > (limit - u128(d)) / radix)
        return {false, 0, neg ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow};
      // The guard above makes this step exact, never wrapping. With a limit of 127 in radix 10, m
      // = 12 and d = 8 give (127 - 8) / 10 = 11, so 12 is refused; d = 7 gives 12, and 127 is
      // stored.
      m = m * radix + u128(d);
    }
    // Negation happens in u128 before the conversion, so a magnitude of 2^127 becomes min without
    // signed overflow.
    return {true, neg ? T(u128(0) - m) : T(m), IntErrorKind::Empty};
  }
}

// The digits of v in a radix, lower or upper case.
template <typename T>
std::string to_radix(T v, u32 radix, bool upper) {
  bool neg = v < 0;
  // Conversion to u128 extends the sign, so subtracting from zero yields the magnitude. For i8
  // -128, u128(v) is 2^128 - 128 and m becomes 128.
  u128 m = neg ? u128(0) - u128(v) : u128(v);
  if constexpr (sizeof(T) < 16) m &= (u128(1) << (8 * sizeof(T))) - 1;
  if (neg && sizeof(T) < 16) m = u128(0) - u128(i128(v));
  const char* digits =
      upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  // The body runs at least once so that zero yields "0" and not an empty string.
  do {
    s.insert(s.begin(), digits[int(m % radix)]);
    m /= radix;
  } while (m != 0);
  return neg ? "-" + s : s;
}

// Adds one to a digit string, carrying.
std::string increment(std::string s, u32 radix) {
  const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Walks from the last digit and stops at the first one that can grow without reaching the radix.
  // In radix 16, "1f" turns its 'f' into '0', then raises '1' to give "20".
  for (size_t i = s.size(); i-- > 0;) {
    int d = digit_of(s[i]) + 1;
    if (d < int(radix)) {
      s[i] = digits[d];
      return s;
    }
    s[i] = '0';
  }
  // Reached only when every digit was the largest of the radix, as with "ff" in radix 16, which
  // becomes "100". The input must carry no sign, because '-' would count as digit 99.
  return "1" + s;
}

template <typename T>
class IntParse : public ::testing::Test {};
using IntTypes = ::testing::Types<u8, orva::u16, u32, u64, u128, orva::i8, orva::i16, orva::i32,
                                  orva::i64, i128>;
TYPED_TEST_SUITE(IntParse, IntTypes);

TYPED_TEST(IntParse, ExtremesAndOneBeyondInEveryRadix) {
  using T = TypeParam;
  const T max = std::numeric_limits<T>::max();
  const T min = is_signed_v<T> ? T(-max - 1) : T(0);
  for (u32 radix = 2; radix <= 36; ++radix) {
    for (bool upper : {false, true}) {
      // The quotients max / radix and min / radix are the furthest values that still fit after one
      // more multiplication by the radix, so the zero appended below tests the edge from inside,
      // while max and min test it from outside.
      for (T v :
           {max, min, T(max - 1), T(min + 1), T(0), T(1), T(max / T(radix)), T(min / T(radix))}) {
        std::string s = to_radix(v, radix, upper);
        EXPECT_EQ(ours<T>(s, radix), (Outcome<T>{true, v, IntErrorKind::Empty}))
            << s << " radix " << radix;
        // Negative values are left out because their text starts with '-', and "+-" is an invalid
        // digit.
        if (v >= 0) {
          EXPECT_EQ(ours<T>("+" + s, radix), ours<T>(s, radix)) << "+" << s;
        }
        std::string longer = s + "0";
        EXPECT_EQ(ours<T>(longer, radix), expected<T>(longer, radix))
            << longer << " radix " << radix;
        // One more digit takes the ends out of range, in their direction.
        if (v == max || v == min) {
          // The exception for zero matters for unsigned types, whose min is 0: "00" is still in
          // range.
          EXPECT_EQ(ours<T>(longer, radix).ok, v == 0) << longer;
        }
      }
      // max + 1 and min - 1, written out by incrementing the last digit run.
      std::string above = increment(to_radix(max, radix, upper), radix);
      EXPECT_EQ(ours<T>(above, radix), (Outcome<T>{false, 0, IntErrorKind::PosOverflow})) << above;
      if constexpr (is_signed_v<T>) {
        // Two increments are needed because |min| is max + 1. For i8 in radix 10, 127 becomes 128,
        // then 129, and "-129" is the first value below range.
        std::string below = "-" + increment(increment(to_radix(max, radix, upper), radix), radix);
        EXPECT_EQ(ours<T>(below, radix), (Outcome<T>{false, 0, IntErrorKind::NegOverflow}))
            << below;
      }
    }
  }
}

TYPED_TEST(IntParse, RandomTextsAgreeWithTheOracle) {
  using T = TypeParam;
  // The seed is fixed, so a failure repeats, and it differs for each width and signedness, so the
  // types do not all see the same random stream.
  std::mt19937_64 rng(0x5eed0000u + sizeof(T) * 2 + (is_signed_v<T> ? 1 : 0));
  // Includes the direct neighbours of the digit and letter ranges ('/', ':', '@', '[', '`', '{')
  // to catch range checks that are off by one, and bytes above 127, which are negative where char
  // is signed.
  const char* alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-._ /:@[`{\x80\xff";
  const size_t alen = std::char_traits<char>::length(alphabet);
  for (int iter = 0; iter < 60000; ++iter) {
    const u32 radix = 2 + u32(rng() % 35);
    std::string s;
    const int kind = int(rng() % 4);
    if (kind == 0) {
      // Mostly valid digits, any length around the width's digit count.
      size_t len = rng() % (8 * sizeof(T) + 3);
      if (rng() % 3 == 0) s += (rng() % 2) ? '-' : '+';
      // Case is drawn anew for each digit, so one text can mix upper and lower case.
      for (size_t i = 0; i < len; ++i) s += to_radix<u32>(u32(rng() % radix), radix, rng() % 2)[0];
    } else if (kind == 1) {
      // A valid number near the range's ends, one character replaced.
      T base = T(rng() % 2 ? std::numeric_limits<T>::max() - T(rng() % 50) : T(rng()));
      if (is_signed_v<T> && rng() % 2) base = T(-base - T(rng() % 2));
      s = to_radix(base, radix, rng() % 2);
      if (rng() % 2 && !s.empty()) s[rng() % s.size()] = alphabet[rng() % alen];
      if (rng() % 4 == 0) s += alphabet[rng() % alen];
    } else if (kind == 2) {
      // Leading zeros in front of a large value: the count decides the path.
      s = std::string(rng() % 40, '0') + to_radix(T(rng()), radix, false);
    } else {
      // Zero to five arbitrary characters, which also produces empty text and lone signs.
      size_t len = rng() % 6;
      for (size_t i = 0; i < len; ++i) s += alphabet[rng() % alen];
    }
    ASSERT_EQ(ours<T>(s, radix), expected<T>(s, radix)) << '"' << s << "\" radix " << radix;
  }
}

TYPED_TEST(IntParse, InvalidDigitAtEveryPosition) {
  using T = TypeParam;
  const T max = std::numeric_limits<T>::max();
  for (u32 radix : {2u, 8u, 10u, 16u, 36u}) {
    // Any prefix of max is in range, so no overflow can come before the replaced position and
    // InvalidDigit is the only right answer.
    const std::string good = to_radix(max, radix, false);
    for (size_t i = 0; i < good.size(); ++i)
      for (char bad :
           {char(radix < 36 ? to_radix<u32>(radix, 36, false)[0] : '/'), '-', '+', ' ', '\0'}) {
        std::string s = good;
        s[i] = bad;
        if (i == 0 && bad == '+') continue;  // a real sign
        // For signed types a leading '-' gives a valid negative number, not an error.
        if (i == 0 && bad == '-' && is_signed_v<T>) continue;
        EXPECT_EQ(ours<T>(s, radix), (Outcome<T>{false, 0, IntErrorKind::InvalidDigit})) << s;
      }
  }
}

TEST(IntParse, ReferenceAgreesWithFromCharsAt64Bits) {
  // The 128-bit oracle's algorithm, run at 64 bits against from_chars.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const u32 radix = 2 + u32(rng() % 35);
    // The random shift of 0 to 63 bits spreads the values over all magnitudes; the digit added
    // next pushes some of them past 64 bits.
    std::string s = to_radix<u64>(rng() >> (rng() % 64), radix, false);
    if (rng() % 2) s += to_radix<u32>(u32(rng() % radix), radix, false);
    u64 want{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), want, int(radix));
    u128 m = 0;
    bool over = false;
    for (char c : s) {
      int d = digit_of(c);
      // Once set, the overflow flag stays set and m is frozen, so later digits cannot bring the
      // number back into range.
      if (m > (u128(UINT64_MAX) - u128(d)) / radix)
        over = true;
      else if (!over)
        m = m * radix + u128(d);
    }
    ASSERT_EQ(over, r.ec == std::errc::result_out_of_range) << s;
    // from_chars leaves its output unmodified on overflow, so the values are comparable only
    // without it.
    if (!over) {
      ASSERT_EQ(u64(m), want) << s;
    }
  }
}

TEST(IntParse, EdgeCases) {
  using orva::i8;
  auto kind_i8 = [](const char* s) {
    return orva::num::from_str<i8>(Str::from_cstr(s)).error().kind;
  };
  auto kind_u32 = [](const char* s) {
    return orva::num::from_str<u32>(Str::from_cstr(s)).error().kind;
  };
  EXPECT_EQ(kind_i8(""), IntErrorKind::Empty);
  EXPECT_EQ(kind_i8("+"), IntErrorKind::InvalidDigit);
  EXPECT_EQ(kind_i8("-"), IntErrorKind::InvalidDigit);
  EXPECT_EQ(kind_u32("-"), IntErrorKind::InvalidDigit);
  // Even a negative zero is refused for unsigned types: the '-' is read as a digit.
  EXPECT_EQ(kind_u32("-0"), IntErrorKind::InvalidDigit);
  EXPECT_EQ(kind_u32("+-1"), IntErrorKind::InvalidDigit);
  EXPECT_EQ(orva::num::from_str<i8>("-128").value(), -128);
  EXPECT_EQ(kind_i8("128"), IntErrorKind::PosOverflow);
  EXPECT_EQ(kind_i8("-129"), IntErrorKind::NegOverflow);
  // The multiplication at 'x' already overflows; the digit is reported.
  EXPECT_EQ(kind_i8("100x"), IntErrorKind::InvalidDigit);
  // Here the fourth digit already makes 1000, so parsing ends before it sees the 'x'.
  EXPECT_EQ(kind_i8("1000x"), IntErrorKind::PosOverflow);
  EXPECT_EQ(orva::num::from_str<i8>("+127").value(), 127);
  EXPECT_EQ(orva::num::from_str<i8>("-0").value(), 0);
  EXPECT_EQ(orva::num::from_str_radix<u8>("Ff", 16).value(), 255);
  EXPECT_EQ(orva::num::from_str_radix<u64>("zZ", 36).value(), 36u * 35 + 35);
  EXPECT_EQ(orva::num::from_str_radix<u8>("2", 2).error().kind, IntErrorKind::InvalidDigit);
  EXPECT_EQ(orva::num::from_str_radix<u8>("a", 10).error().kind, IntErrorKind::InvalidDigit);
  EXPECT_EQ(orva::num::from_ascii_radix<orva::i16>(orva::Bytes("-7fff", 5), 16).value(), -0x7fff);
  // 43 characters is more than the 39 digits of the u128 maximum, so length alone must not be
  // taken for overflow.
  EXPECT_EQ(
      orva::num::from_ascii<u128>(orva::Bytes("0000000000000000000000000000000000000000001", 43))
          .value(),
      u128(1));
}

template <typename T>
void nonzero_cases() {
  using orva::num::nonzero_from_str;
  EXPECT_EQ(nonzero_from_str<T>("0").error().kind, IntErrorKind::Zero);
  EXPECT_EQ(nonzero_from_str<T>("+000").error().kind, IntErrorKind::Zero);
  EXPECT_EQ(nonzero_from_str<T>("").error().kind, IntErrorKind::Empty);
  EXPECT_EQ(nonzero_from_str<T>("1x").error().kind, IntErrorKind::InvalidDigit);
  // Larger than even the u128 maximum of about 3.4e38, so one text overflows every type.
  EXPECT_EQ(nonzero_from_str<T>("99999999999999999999999999999999999999999").error().kind,
            IntErrorKind::PosOverflow);
  EXPECT_EQ(nonzero_from_str<T>("42").value().get(), T(42));
  if constexpr (is_signed_v<T>) {
    EXPECT_EQ(nonzero_from_str<T>("-5").value().get(), T(-5));
  }
}

TEST(IntParse, NonZeroRefusesZeroOnly) {
  nonzero_cases<u8>();
  nonzero_cases<orva::u16>();
  nonzero_cases<u32>();
  nonzero_cases<u64>();
  nonzero_cases<u128>();
  nonzero_cases<orva::i8>();
  nonzero_cases<orva::i16>();
  nonzero_cases<orva::i32>();
  nonzero_cases<orva::i64>();
  nonzero_cases<i128>();
}

// Returns the panic's text, or an empty string when the call returns normally. The silent hook is
// installed only around the call.
std::string panic_message(u32 radix) {
  namespace pk = orva::panicking;
  std::string msg;
  pk::set_hook_fn([](const orva::panic::PanicHookInfo&) {});
  auto r = orva::panic::catch_unwind([&] { (void)orva::num::from_str_radix<u32>("1", radix); });
  pk::take_hook().destroy();
  if (r.is_err()) {
    Str s = pk::payload_as_str(r.error().as_ref());
    // The text is copied before the payload that holds it is destroyed.
    msg.assign(s.ptr, s.len);
    r.error().destroy();
  }
  return msg;
}

TEST(IntParse, RadixOutsideTwoToThirtySixPanics) {
  EXPECT_EQ(panic_message(37),
            "from_ascii_radix: radix must lie in the range `[2, 36]` - found 37");
  EXPECT_EQ(panic_message(1), "from_ascii_radix: radix must lie in the range `[2, 36]` - found 1");
  EXPECT_EQ(panic_message(0), "from_ascii_radix: radix must lie in the range `[2, 36]` - found 0");
  // Above the largest signed 32-bit value, so the message must print the radix as unsigned.
  EXPECT_EQ(panic_message(4000000000u),
            "from_ascii_radix: radix must lie in the range `[2, 36]` - found 4000000000");
  EXPECT_EQ(panic_message(2), "");
  EXPECT_EQ(panic_message(36), "");
}

}  // namespace

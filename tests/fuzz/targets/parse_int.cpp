// Integer parsing in every radix and width against a reference that follows
// the grammar and the error order digit by digit, and against
// std::from_chars for the values both accept.
#include <charconv>

#include <orva/num/parse.hpp>

#include "fuzz/fuzz.hpp"

namespace {

using orva::num::IntErrorKind;
using u128 = unsigned __int128;

// The sign is kept apart from the magnitude so that u128 can hold even the 2^127 of the smallest
// 128-bit value. On success kind is only a filler and is not compared.
struct Expected {
  bool ok;
  IntErrorKind kind;
  u128 magnitude;
  bool negative;
};

// Ignores the radix; 99 exceeds the largest radix, 36, so the caller's single range test also
// rejects characters that are no digit at all.
int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Strict C++20 mode gives no standard traits for the 128-bit types, so the
// width's facts are spelled out: T, its unsigned twin U, and its sign.
template <typename T, typename U, bool Signed>
struct Width {
  using type = T;
  using unsigned_type = U;
  static constexpr bool is_signed = Signed;
  // The inner cast undoes integer promotion: for an 8-bit U, ~U(0) is the int -1, the cast makes
  // it 255, and the shift gives 127 for the signed type.
  static constexpr u128 max = Signed ? static_cast<u128>(static_cast<U>(~U(0)) >> 1)
                                     : static_cast<u128>(static_cast<U>(~U(0)));
};

template <typename W>
Expected reference(std::string_view s, unsigned radix) {
  constexpr bool is_signed = W::is_signed;
  if (s.empty()) return {false, IntErrorKind::Empty, 0, false};
  // A sign alone is an invalid digit, not an empty input, for signed and unsigned types alike.
  if (s == "+" || s == "-") return {false, IntErrorKind::InvalidDigit, 0, false};
  bool neg = false;
  if (s[0] == '+') {
    // For an unsigned type a leading '-' stays in the text and fails as an invalid digit in the
    // loop.
    s.remove_prefix(1);
  } else if (s[0] == '-' && is_signed) {
    neg = true;
    s.remove_prefix(1);
  }
  // The negative side reaches one further: 128 against 127 for i8.
  const u128 limit = neg ? W::max + 1 : W::max;
  u128 r = 0;
  for (unsigned char c : s) {
    u128 m;
    // Overflow of the multiplication is only noted here, because a bad digit at the same position
    // takes precedence. For u8 in radix 10, "26x" has 260 > 255 at the 'x' yet gives InvalidDigit,
    // while "260" gives PosOverflow.
    const bool mul_over = __builtin_mul_overflow(r, static_cast<u128>(radix), &m) || m > limit;
    const int d = digit_value(c);
    if (d >= static_cast<int>(radix)) return {false, IntErrorKind::InvalidDigit, 0, neg};
    u128 sum;
    if (mul_over || __builtin_add_overflow(m, static_cast<u128>(d), &sum) || sum > limit)
      return {false, neg ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow, 0, neg};
    r = sum;
  }
  return {true, IntErrorKind::Empty, r, neg};
}

template <typename W>
void check(std::string_view s, unsigned radix) {
  using namespace orva_fuzz;
  using T = typename W::type;
  using U = typename W::unsigned_type;
  auto got = orva::num::from_ascii_radix<T>(as_bytes(s), radix);
  Expected want = reference<W>(s, radix);
  ORVA_FUZZ_CHECK(got.is_ok() == want.ok, escaped(s));
  if (!want.ok) {
    ORVA_FUZZ_CHECK(got.error().kind == want.kind, escaped(s));
    return;
  }
  const U mag = static_cast<U>(want.magnitude);
  // Negates in the unsigned type, so the smallest value works: for i8, magnitude 128 becomes -128.
  const T value = want.negative ? static_cast<T>(U(0) - mag) : static_cast<T>(mag);
  ORVA_FUZZ_CHECK(got.value() == value, escaped(s));
  // The 128-bit types are checked against the reference alone. Empty text has already returned as
  // an error, so reading s[0] is valid here.
  if constexpr (sizeof(T) <= 8) {
    // from_chars takes no "+", and must read the whole text to the same value.
    std::string_view t = s[0] == '+' ? s.substr(1) : s;
    T fc{};
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), fc, static_cast<int>(radix));
    ORVA_FUZZ_CHECK(ec == std::errc() && end == t.data() + t.size() && fc == value, escaped(s));
  }
}

}  // namespace

ORVA_FUZZ_TARGET(parse_int) {
  orva_fuzz::Input in{data, size};
  // Gives 2 to 36, the range in which digits and letters suffice.
  const unsigned radix = 2 + in.byte() % 35;
  const uint8_t width = in.byte();
  std::string_view text = in.rest();
  // The first two input bytes choose radix and type, and the remainder is the text, so one text
  // can be tried under different widths by changing a single byte.
  switch (width % 10) {
    case 0:
      check<Width<orva::u8, orva::u8, false>>(text, radix);
      break;
    case 1:
      check<Width<orva::i8, orva::u8, true>>(text, radix);
      break;
    case 2:
      check<Width<orva::u16, orva::u16, false>>(text, radix);
      break;
    case 3:
      check<Width<orva::i16, orva::u16, true>>(text, radix);
      break;
    case 4:
      check<Width<orva::u32, orva::u32, false>>(text, radix);
      break;
    case 5:
      check<Width<orva::i32, orva::u32, true>>(text, radix);
      break;
    case 6:
      check<Width<orva::u64, orva::u64, false>>(text, radix);
      break;
    case 7:
      check<Width<orva::i64, orva::u64, true>>(text, radix);
      break;
    case 8:
      check<Width<orva::u128, orva::u128, false>>(text, radix);
      break;
    default:
      check<Width<orva::i128, orva::u128, true>>(text, radix);
      break;
  }
  return 0;
}

// Integer parsing in a radix from 2 to 36.
#include <type_traits>

#include <orva/fmt/args.hpp>
#include <orva/num/parse.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/support/unaligned.hpp>

#include "freestanding/num/imp/dec2flt/digits.hpp"

namespace orva::num {

void from_ascii_radix_panic(u32 radix, const panic::Location& loc) {
  panicking::panic_fmt(
      fmt::format_args<"from_ascii_radix: radix must lie in the range `[2, 36]` - found {}">(radix),
      loc);
}

namespace {

template <typename T>
struct UnsignedOf {
  using type = std::make_unsigned_t<T>;
};
template <>
struct UnsignedOf<u128> {
  using type = u128;
};
template <>
struct UnsignedOf<i128> {
  using type = u128;
};
template <typename T>
using Unsigned = typename UnsignedOf<T>::type;
template <typename T>
inline constexpr bool is_signed_int = std::is_same_v<T, i128> || std::is_signed_v<T>;

// 0-9, then a/A = 10 up to z/Z = 35; anything else is 99, above every radix.
ORVA_INLINE u32 digit_value(u8 c) {
  u32 d = u32(c) - u32('0');
  if (d < 10) return d;
  u32 l = (u32(c) | 0x20) - u32('a');
  return l < 26 ? l + 10 : 99;
}

// Per radix, the most digits that cannot overflow T: the largest n with
// radix^n - 1 <= MAX. This covers (and for most radixes exceeds) the bound
// of 2 * bytes digits, minus one for signed types, at radix 16 and below.
template <typename T>
struct SafeDigits {
  u8 n[37];
};
template <typename T>
constexpr SafeDigits<T> make_safe_digits() {
  SafeDigits<T> t{};
  using U = Unsigned<T>;
  const U max = is_signed_int<T> ? U(U(~U(0)) >> 1) : U(~U(0));
  for (u32 radix = 2; radix <= 36; ++radix) {
    // radix^(k+1) - 1 <= max  <=>  radix^k <= floor((max + 1) / radix),
    // computed without forming max + 1.
    const U limit = U(max / radix + (max % radix == radix - 1 ? 1 : 0));
    U p = 1;
    u8 k = 0;
    while (p <= limit) {
      ++k;
      if (p > max / radix) break;
      p *= radix;
    }
    t.n[radix] = k;
  }
  return t;
}
template <typename T>
inline constexpr SafeDigits<T> SAFE_DIGITS = make_safe_digits<T>();
static_assert(SAFE_DIGITS<u64>.n[10] == 19 && SAFE_DIGITS<i64>.n[10] == 18 &&
              SAFE_DIGITS<u8>.n[10] == 2);
static_assert(SAFE_DIGITS<u8>.n[16] == 2 && SAFE_DIGITS<i8>.n[16] == 1 &&
              SAFE_DIGITS<u8>.n[2] == 8);
static_assert(SAFE_DIGITS<u128>.n[10] == 38 && SAFE_DIGITS<u128>.n[16] == 32 &&
              SAFE_DIGITS<i128>.n[16] == 31);
static_assert(SAFE_DIGITS<i8>.n[2] == 7 && SAFE_DIGITS<u16>.n[36] == 3);

template <typename T>
ORVA_INLINE Result<T, ParseIntError> parse(const u8* p, usize n, u32 radix) {
  using E = ParseIntError;
  if (ORVA_UNLIKELY(radix < 2 || radix > 36)) from_ascii_radix_panic(radix, ORVA_LOCATION());
  if (n == 0) return Err{E{IntErrorKind::Empty}};

  bool negative = false;
  if (p[0] == '+' || p[0] == '-') {
    if (n == 1) return Err{E{IntErrorKind::InvalidDigit}};
    if (p[0] == '+') {
      ++p;
      --n;
    } else if constexpr (is_signed_int<T>) {
      negative = true;
      ++p;
      --n;
    }
    // An unsigned type keeps the '-', which then fails as a digit.
  }

  // Few enough digits that the value cannot overflow (radix^n - 1 fits the
  // magnitude of MAX, which MIN's exceeds by one): accumulate unchecked.
  // Unsigned arithmetic, and a negative number built downwards so that MIN
  // needs no special case.
  if (n <= SAFE_DIGITS<T>.n[radix]) {
    using U = Unsigned<T>;
    U r = 0;
    if (radix == 10) {
      // Decimal: eight digits per step where the text allows.
      usize i = 0;
      if constexpr (sizeof(T) >= 4) {
        for (; i + 8 <= n; i += 8) {
          const u64 w = load_unaligned<u64>(p + i);
          if (!imp::dec2flt::is_8digits(w)) break;
          const U v = U(imp::dec2flt::parse_8digits(w));
          r = negative ? U(r * U(100000000) - v) : U(r * U(100000000) + v);
        }
      }
      for (; i < n; ++i) {
        const u32 d = u32(p[i]) - u32('0');
        if (d >= 10) return Err{E{IntErrorKind::InvalidDigit}};
        r = negative ? U(r * U(10) - U(d)) : U(r * U(10) + U(d));
      }
      return T(r);
    }
    const U rad = U(radix);
    for (usize i = 0; i < n; ++i) {
      const u32 d = digit_value(p[i]);
      if (d >= radix) return Err{E{IntErrorKind::InvalidDigit}};
      r = negative ? U(r * rad - U(d)) : U(r * rad + U(d));
    }
    return T(r);
  }

  T r = 0;
  const T rad = T(radix);
  const IntErrorKind overflow = negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow;
  for (usize i = 0; i < n; ++i) {
    T m;
    const bool mul_over = __builtin_mul_overflow(r, rad, &m);
    // An invalid digit is reported even where the multiplication already
    // overflowed.
    const u32 d = digit_value(p[i]);
    if (d >= radix) return Err{E{IntErrorKind::InvalidDigit}};
    if (mul_over) return Err{E{overflow}};
    bool add_over =
        negative ? __builtin_sub_overflow(m, T(d), &r) : __builtin_add_overflow(m, T(d), &r);
    if (add_over) return Err{E{overflow}};
  }
  return r;
}

}  // namespace

template <typename T>
Result<T, ParseIntError> from_ascii_radix(Bytes src, u32 radix) {
  return parse<T>(src.ptr, src.len, radix);
}

template <typename T>
Result<NonZero<T>, ParseIntError> nonzero_from_str(Str src) {
  Result<T, ParseIntError> r = parse<T>(reinterpret_cast<const u8*>(src.ptr), src.len, 10);
  if (r.is_err()) return Err{r.error()};
  if (r.value() == 0) return Err{ParseIntError{IntErrorKind::Zero}};
  return NonZero<T>{r.value()};
}

#define ORVA_INT_PARSE(T)                                            \
  template Result<T, ParseIntError> from_ascii_radix<T>(Bytes, u32); \
  template Result<NonZero<T>, ParseIntError> nonzero_from_str<T>(Str);
ORVA_INT_PARSE(u8)
ORVA_INT_PARSE(u16)
ORVA_INT_PARSE(u32)
ORVA_INT_PARSE(u64)
ORVA_INT_PARSE(u128)
ORVA_INT_PARSE(i8)
ORVA_INT_PARSE(i16)
ORVA_INT_PARSE(i32)
ORVA_INT_PARSE(i64)
ORVA_INT_PARSE(i128)
#undef ORVA_INT_PARSE

}  // namespace orva::num

// Integer parsing in a radix from 2 to 36.
#include <type_traits>

#include <orva/fmt/args.hpp>
#include <orva/num/parse.hpp>
#include <orva/panicking.hpp>

namespace orva::num {

void from_ascii_radix_panic(u32 radix, const panic::Location& loc) {
  panicking::panic_fmt(fmt::format_args<"from_ascii_radix: radix must lie in the range `[2, 36]` - found {}">(radix),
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

  // Few enough digits that the value cannot overflow: every digit of a radix
  // up to 16 adds at most four bits, and a signed type has one bit less.
  if (radix <= 16 && n <= sizeof(T) * 2 - (is_signed_int<T> ? 1 : 0)) {
    // Unsigned arithmetic: the bound above keeps the result in range, and a
    // negative number is built downwards so that MIN needs no special case.
    using U = Unsigned<T>;
    U r = 0;
    const U rad = U(radix);
    if (negative) {
      for (usize i = 0; i < n; ++i) {
        u32 d = digit_value(p[i]);
        if (d >= radix) return Err{E{IntErrorKind::InvalidDigit}};
        r = U(r * rad - U(d));
      }
    } else {
      for (usize i = 0; i < n; ++i) {
        u32 d = digit_value(p[i]);
        if (d >= radix) return Err{E{IntErrorKind::InvalidDigit}};
        r = U(r * rad + U(d));
      }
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
    bool add_over = negative ? __builtin_sub_overflow(m, T(d), &r) : __builtin_add_overflow(m, T(d), &r);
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

#define ORVA_INT_PARSE(T)                                         \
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

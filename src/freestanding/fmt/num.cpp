// Integer rendering. Decimal digits come four per round from a table of
// digit pairs; 128-bit values are cut into 16-digit blocks by multiplying with
// a fixed reciprocal, so no 128-bit division is ever executed for display.
#include <orva/fmt/num.hpp>
#include <orva/num/imp/fmt.hpp>

#include <orva/fmt/digits.hpp>

#include "freestanding/fmt/pad.hpp"

#include <type_traits>

namespace orva::fmt::num {

namespace {

using digits::put_pair;

// 10^16 has a u64 form, but its square does not, so code that needs 10^32 widens to u128 before
// multiplying.
constexpr u64 E16 = 10000000000000000ull;

// Decimal digits of n, written backwards from `end`; returns the first digit.
template <typename U>
ORVA_INLINE char* dec_small(U n, char* end) {
  return digits::write_backwards(n, end);
}

// floor(n / 10^16) as the high bits of n times 2^179 / 10^16, rounded up.
ORVA_INLINE u128 div_1e16(u128 n) {
  // mh and ml are the upper and lower 64 bits of the multiplier. The 256-bit product is built from
  // four 64x64 products, and only its upper half is kept.
  constexpr u64 mh = 0x39a5652fb1137856ull, ml = 0xd30baf9a1e626a6dull;
  const u64 nh = static_cast<u64>(n >> 64), nl = static_cast<u64>(n);
  const u128 ll = static_cast<u128>(nl) * ml;
  const u128 lh = static_cast<u128>(nl) * mh;
  const u128 hl = static_cast<u128>(nh) * ml;
  const u128 hh = static_cast<u128>(nh) * mh;
  // Sums three values below 2^64, so it cannot overflow a u128. Its upper half is the carry (0 to
  // 2) into bit 128 of the product, and dropping it would make the quotient too small for some n.
  const u128 mid = (ll >> 64) + static_cast<u64>(lh) + static_cast<u64>(hl);
  const u128 hi = hh + (lh >> 64) + (hl >> 64) + (mid >> 64);
  // hi is already the product shifted right by 128, so only the remaining 51 of the 179 bits are
  // left to shift.
  return hi >> (179 - 128);
}

// Exactly 16 digits, leading zeros kept.
ORVA_INLINE void dec_block16(u64 r, char* p) {
  // Fills the groups from right to left. A last group of 1234 puts "12" at p + 12 and "34" at p +
  // 14. r must be below 10^16, or its upper digits are lost.
  for (int k = 3; k >= 0; --k) {
    const u64 q = r % 10000;
    r /= 10000;
    put_pair(p + 4 * k, q / 100);
    put_pair(p + 4 * k + 2, q % 100);
  }
}

// Peels off zero-padded 16-digit blocks from the right until the rest is below 10^16, then writes
// that rest without padding. The largest u128 has 39 digits and splits into 7 + 16 + 16. The
// caller provides room for all of them before `end`.
ORVA_INLINE char* dec_u128(u128 n, char* end) {
  if (n < E16) return dec_small(static_cast<u64>(n), end);
  u128 q = div_1e16(n);
  end -= 16;
  dec_block16(static_cast<u64>(n - q * E16), end);
  // q can reach about 3.4 * 10^22, which is more than a u64 holds, so a second block must come off
  // before the final narrowing. For n = 10^16, q is 1 and this step is skipped.
  if (q >= E16) {
    const u128 q2 = div_1e16(q);
    end -= 16;
    dec_block16(static_cast<u64>(q - q2 * E16), end);
    q = q2;
  }
  return dec_small(static_cast<u64>(q), end);
}

template <typename U>
ORVA_INLINE char* dec(U n, char* end) {
  if constexpr (sizeof(U) == 16)
    return dec_u128(n, end);
  else
    return dec_small(n, end);
}

// The primary template has no definition, so an integer type without a specialization fails to
// compile. Unsigned types map to themselves, which SIGNED relies on.
template <typename T>
struct UnsignedOf;
template <>
struct UnsignedOf<u8> {
  using type = u8;
};
template <>
struct UnsignedOf<u16> {
  using type = u16;
};
template <>
struct UnsignedOf<u32> {
  using type = u32;
};
template <>
struct UnsignedOf<u64> {
  using type = u64;
};
template <>
struct UnsignedOf<u128> {
  using type = u128;
};
template <>
struct UnsignedOf<i8> {
  using type = u8;
};
template <>
struct UnsignedOf<i16> {
  using type = u16;
};
template <>
struct UnsignedOf<i32> {
  using type = u32;
};
template <>
struct UnsignedOf<i64> {
  using type = u64;
};
template <>
struct UnsignedOf<i128> {
  using type = u128;
};
template <typename T>
using Unsigned = typename UnsignedOf<T>::type;

template <typename T>
constexpr bool SIGNED = !std::is_same_v<T, Unsigned<T>>;

template <typename T>
ORVA_INLINE Unsigned<T> magnitude(T v) {
  using U = Unsigned<T>;
  // Negates in the unsigned type, because the minimum of a signed type has no positive counterpart
  // there: i8 -128 becomes u8 128.
  if constexpr (SIGNED<T>)
    return v < 0 ? static_cast<U>(U{0} - static_cast<U>(v)) : static_cast<U>(v);
  else
    return v;
}

// Digits of the largest magnitude for each size, such as 255 or 65535. The sign is not counted, so
// a buffer of this size has no room for one.
template <typename T>
constexpr usize DECIMAL_DIGITS = sizeof(T) == 1   ? 3
                                 : sizeof(T) == 2 ? 5
                                 : sizeof(T) == 4 ? 10
                                 : sizeof(T) == 8 ? 20
                                                  : 39;

template <typename T>
ORVA_INLINE Result display(T v, Formatter& f) {
  char buf[DECIMAL_DIGITS<T>];
  char* end = buf + sizeof buf;
  char* start = dec(magnitude(v), end);
  bool non_negative = true;
  if constexpr (SIGNED<T>) non_negative = v >= 0;
  // The sign travels as a flag rather than as text, so that zero padding can go between it and the
  // digits.
  return detail::pad_integral(f, non_negative, Str(""),
                              Str(start, static_cast<usize>(end - start)));
}

// Writes right-aligned in b, so the result need not start at the front of the buffer. The returned
// Str points into b and is good only until b is reused or goes away.
template <typename T>
ORVA_INLINE Str format_into_impl(T v, DecimalBuffer& b) {
  char* end = reinterpret_cast<char*>(b.buf) + sizeof b.buf;
  char* start = dec(magnitude(v), end);
  if constexpr (SIGNED<T>)
    if (v < 0) *--start = '-';
  return Str(start, static_cast<usize>(end - start));
}

// Digits of the bit pattern, `Shift` bits per digit.
template <typename T, unsigned Shift, bool Upper>
ORVA_INLINE Result radix(T v, Str prefix, Formatter& f) {
  using U = Unsigned<T>;
  // Converting to U before u64 matters for negative values: i8 -1 becomes 0xff and prints as "ff",
  // where a direct conversion would sign-extend it to sixteen digits.
  if constexpr (Shift == 4 && sizeof(U) <= 8) {
    char hex[16];
    return detail::pad_integral(
        f, true, prefix, digits::hex_digits<Upper>(static_cast<u64>(static_cast<U>(v)), hex));
  }
  constexpr U RADIX = U{1} << Shift;
  const char* alphabet = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  U x = static_cast<U>(v);
  // One character per bit, the worst case, reached in binary.
  char buf[sizeof(U) * 8];
  char* end = buf + sizeof buf;
  char* cur = end;
  // The digit is written before the end test, so zero still gives "0". For u8 255 in octal the
  // rounds see 255, 31 and 3 and write 7, 7 and 3, giving "377".
  for (;;) {
    *--cur = alphabet[static_cast<unsigned>(x & (RADIX - 1))];
    const bool last = x < RADIX;
    x = static_cast<U>(x >> Shift);
    if (last) break;
  }
  return detail::pad_integral(f, true, prefix, Str(cur, static_cast<usize>(end - cur)));
}

template <typename U>
struct Pow10Table {
  // 10^38 is the highest power of ten in a u128 and 10^19 the highest in a u64, hence 39 and 20
  // entries counting 10^0.
  U v[sizeof(U) == 16 ? 39 : 20];
};
template <typename U>
constexpr Pow10Table<U> make_pow10() {
  Pow10Table<U> t{};
  U p = 1;
  for (usize i = 0; i < sizeof(t.v) / sizeof(U); ++i) {
    t.v[i] = p;
    // The multiplication after the last entry wraps around, which is well defined for unsigned
    // types, and its result is never stored.
    p = static_cast<U>(p * 10);
  }
  return t;
}
constexpr Pow10Table<u64> POW10_U64 = make_pow10<u64>();
constexpr Pow10Table<u128> POW10_U128 = make_pow10<u128>();

template <typename U>
ORVA_INLINE U pow10(usize k) {
  if constexpr (sizeof(U) == 16)
    return POW10_U128.v[k];
  else
    return POW10_U64.v[k];
}

// Number of decimal digits without a loop: reduce below 100000 first.
ORVA_INLINE u32 digit_count(u64 n) {
  // 1234567 is cut to 12 with add = 5, and 5 + 1 + 1 gives 7. Even the largest u64 ends up below
  // 100000 after both cuts. Zero counts as one digit.
  u32 add = 0;
  if (n >= 10000000000ull) {
    n /= 10000000000ull;
    add += 10;
  }
  if (n >= 100000) {
    n /= 100000;
    add += 5;
  }
  return add + 1 + (n >= 10) + (n >= 100) + (n >= 1000) + (n >= 10000);
}
ORVA_INLINE u32 digit_count(u128 n) {
  u32 add = 0;
  // At most one of the two reductions runs: after dividing by 10^32 the rest is below 10^7. Either
  // way n fits a u64 for the last call.
  if (n >= static_cast<u128>(E16) * E16) {
    n = div_1e16(div_1e16(n));
    add += 32;
  }
  if (n >= E16) {
    n = div_1e16(n);
    add += 16;
  }
  return add + digit_count(static_cast<u64>(n));
}

// Scientific notation of magnitude n. With a precision the mantissa is cut
// (round half to even) or extended by zeros, the zeros going through parts so
// that no buffer has to hold an arbitrary precision.
template <typename U>
Result exp_impl(U n, bool non_negative, bool upper, Formatter& f) {
  // x is the decimal exponent and frac the number of mantissa digits after the point. From here on
  // n holds exactly frac + 1 digits whenever a branch below is done. Zero gives x = 0 and prints
  // as "0e0".
  u32 x = digit_count(n) - 1;
  usize frac;
  usize added = 0;
  if (!f.has_precision()) {
    frac = x;
    // Drops trailing zeros while x stays put: 1500 becomes 15 with frac = 1, giving "1.5e3". The
    // test on frac keeps the leading digit and ends the loop for zero.
    while (frac > 0 && n % 10 == 0) {
      n /= 10;
      --frac;
    }
  } else {
    const usize p = f.precision();
    if (p < x) {
      // d is at least 10, so half is exact. With precision 1, 12500 gives q = 12 and a tie, and
      // stays at 12 because that is even; 13500 ties at 13 and goes up to 14.
      const U d = pow10<U>(x - p);
      U q = n / d;
      const U r = n % d;
      const U half = d / 2;
      if (r > half || (r == half && (q & 1) != 0)) ++q;
      // Rounding up can add a digit: 9996 with precision 2 gives 999, then 1000, which becomes 100
      // with the exponent raised to 4, printed as "1.00e4".
      if (q == pow10<U>(p + 1)) {
        q /= 10;
        ++x;
      }
      n = q;
      frac = p;
    } else {
      frac = x;
      // 1500 with precision 5 keeps its three fraction digits and asks for two more zeros:
      // "1.50000e3".
      added = p - x;
    }
  }

  // Mantissa "d[.ddd]" then exponent "e" + x.
  constexpr usize DIGITS = sizeof(U) == 16 ? 39 : 20;
  char digits[DIGITS];
  char* dend = digits + DIGITS;
  const char* dstart = dec(n, dend);
  // Room for the digits, the point, and an exponent of "e" plus two digits; x never exceeds 38.
  char text[DIGITS + 1 + 3];
  usize len = 0;
  text[len++] = dstart[0];
  if (frac > 0 || added > 0) {
    text[len++] = '.';
    __builtin_memcpy(text + len, dstart + 1, frac);
    len += frac;
  }
  // Marks where the extra zeros go, since they belong between the mantissa and the exponent.
  const usize mantissa_len = len;
  text[len++] = upper ? 'E' : 'e';
  if (x < 10) {
    text[len++] = static_cast<char>('0' + x);
  } else {
    put_pair(text + len, x);
    len += 2;
  }

  if (added == 0) return f.pad_integral(non_negative, Str(""), Str(text, len));

  using orva::num::imp::fmt::Formatted;
  using orva::num::imp::fmt::Part;
  // The parts refer to `text` and the zeros are only a count, so these locals must outlive the
  // formatting call below.
  const Part parts[3] = {
      Part::make_text(Bytes(text, mantissa_len)),
      Part::make_zeroes(added),
      Part::make_text(Bytes(text + mantissa_len, len - mantissa_len)),
  };
  // This path bypasses pad_integral, so the sign has to be chosen here by the same rule.
  Str sign = !non_negative ? Str("-") : f.sign_plus() ? Str("+") : Str("");
  const Formatted formatted{sign, Slice<const Part>(parts, 3)};
  return f.pad_formatted_parts(formatted);
}

}  // namespace

namespace imp {
ORVA_HIDDEN Result exp_u64(u64 n, bool non_negative, bool upper, Formatter& f) {
  return exp_impl<u64>(n, non_negative, upper, f);
}
}  // namespace imp

ORVA_HIDDEN Result exp_u128(u128 n, bool non_negative, bool upper, Formatter& f) {
  return exp_impl<u128>(n, non_negative, upper, f);
}

namespace {
// Magnitudes of up to 64 bits widen to u64, so the narrower types share one instantiation of
// exp_impl.
template <typename T>
ORVA_INLINE Result exp(T v, bool upper, Formatter& f) {
  bool non_negative = true;
  if constexpr (SIGNED<T>) non_negative = v >= 0;
  if constexpr (sizeof(T) == 16)
    return exp_u128(magnitude(v), non_negative, upper, f);
  else
    return imp::exp_u64(magnitude(v), non_negative, upper, f);
}
}  // namespace

#define ORVA_FORMAT_INTO(T) \
  Str format_into(T v, DecimalBuffer& b) { return format_into_impl(v, b); }
ORVA_FORMAT_INTO(u8)
ORVA_FORMAT_INTO(u16)
ORVA_FORMAT_INTO(u32)
ORVA_FORMAT_INTO(u64)
ORVA_FORMAT_INTO(u128)
ORVA_FORMAT_INTO(i8)
ORVA_FORMAT_INTO(i16)
ORVA_FORMAT_INTO(i32)
ORVA_FORMAT_INTO(i64)
ORVA_FORMAT_INTO(i128)
#undef ORVA_FORMAT_INTO

}  // namespace orva::fmt::num

namespace orva::fmt {

// The radix formatters always pass their prefix, but padding writes it only in the alternate form.
// In Debug, lower hex wins if both hex flags are set.
#define ORVA_INT_FMT(T)                                                               \
  Result Display<T>::fmt(const T& v, Formatter& f) { return num::display(v, f); }     \
  Result Debug<T>::fmt(const T& v, Formatter& f) {                                    \
    if (f.debug_lower_hex()) return num::radix<T, 4, false>(v, Str("0x"), f);         \
    if (f.debug_upper_hex()) return num::radix<T, 4, true>(v, Str("0x"), f);          \
    return num::display(v, f);                                                        \
  }                                                                                   \
  Result Binary<T>::fmt(const T& v, Formatter& f) {                                   \
    return num::radix<T, 1, false>(v, Str("0b"), f);                                  \
  }                                                                                   \
  Result Octal<T>::fmt(const T& v, Formatter& f) {                                    \
    return num::radix<T, 3, false>(v, Str("0o"), f);                                  \
  }                                                                                   \
  Result LowerHex<T>::fmt(const T& v, Formatter& f) {                                 \
    return num::radix<T, 4, false>(v, Str("0x"), f);                                  \
  }                                                                                   \
  Result UpperHex<T>::fmt(const T& v, Formatter& f) {                                 \
    return num::radix<T, 4, true>(v, Str("0x"), f);                                   \
  }                                                                                   \
  Result LowerExp<T>::fmt(const T& v, Formatter& f) { return num::exp(v, false, f); } \
  Result UpperExp<T>::fmt(const T& v, Formatter& f) { return num::exp(v, true, f); }

// A type added here also needs an UnsignedOf specialization, and an ORVA_FORMAT_INTO line if it is
// to have format_into.
ORVA_INT_FMT(u8)
ORVA_INT_FMT(u16)
ORVA_INT_FMT(u32)
ORVA_INT_FMT(u64)
ORVA_INT_FMT(u128)
ORVA_INT_FMT(i8)
ORVA_INT_FMT(i16)
ORVA_INT_FMT(i32)
ORVA_INT_FMT(i64)
ORVA_INT_FMT(i128)
#undef ORVA_INT_FMT

}  // namespace orva::fmt

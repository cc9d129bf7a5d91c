// Integer formatting: decimal, debug (decimal or hex by the debug-hex flags),
// binary, octal, both hex cases and both exponent forms, for every width up
// to 128 bits, plus decimal text into a caller's buffer.
// Layer: freestanding
#pragma once

#include <atomic>
#include <type_traits>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/str.hpp>

namespace orva::fmt::num {

// Room for the 39 digits of the largest 128-bit value and a sign.
struct DecimalBuffer {
  u8 buf[40];
};

// Decimal text at the end of `b`, with a leading '-' when negative.
ORVA_EXPORT Str format_into(u8 v, DecimalBuffer& b);
ORVA_EXPORT Str format_into(u16 v, DecimalBuffer& b);
ORVA_EXPORT Str format_into(u32 v, DecimalBuffer& b);
ORVA_EXPORT Str format_into(u64 v, DecimalBuffer& b);
ORVA_EXPORT Str format_into(u128 v, DecimalBuffer& b);
ORVA_EXPORT Str format_into(i8 v, DecimalBuffer& b);
ORVA_EXPORT Str format_into(i16 v, DecimalBuffer& b);
ORVA_EXPORT Str format_into(i32 v, DecimalBuffer& b);
ORVA_EXPORT Str format_into(i64 v, DecimalBuffer& b);
ORVA_EXPORT Str format_into(i128 v, DecimalBuffer& b);

}  // namespace orva::fmt::num

namespace orva::fmt {

#define ORVA_FMT_INT_TRAIT(Trait, T)                         \
  template <>                                                \
  struct Trait<T> {                                          \
    ORVA_EXPORT static Result fmt(const T& v, Formatter& f); \
  };
#define ORVA_FMT_INT_TRAITS(T)    \
  ORVA_FMT_INT_TRAIT(Display, T)  \
  ORVA_FMT_INT_TRAIT(Debug, T)    \
  ORVA_FMT_INT_TRAIT(Binary, T)   \
  ORVA_FMT_INT_TRAIT(Octal, T)    \
  ORVA_FMT_INT_TRAIT(LowerHex, T) \
  ORVA_FMT_INT_TRAIT(UpperHex, T) \
  ORVA_FMT_INT_TRAIT(LowerExp, T) \
  ORVA_FMT_INT_TRAIT(UpperExp, T)

ORVA_FMT_INT_TRAITS(u8)
ORVA_FMT_INT_TRAITS(u16)
ORVA_FMT_INT_TRAITS(u32)
ORVA_FMT_INT_TRAITS(u64)
ORVA_FMT_INT_TRAITS(u128)
ORVA_FMT_INT_TRAITS(i8)
ORVA_FMT_INT_TRAITS(i16)
ORVA_FMT_INT_TRAITS(i32)
ORVA_FMT_INT_TRAITS(i64)
ORVA_FMT_INT_TRAITS(i128)
#undef ORVA_FMT_INT_TRAITS
#undef ORVA_FMT_INT_TRAIT

// `long long` is a distinct C++ type of the same width as `long`; it formats
// as the 64-bit integer it is.
#define ORVA_FMT_ALIAS_TRAIT(Trait, T, As)        \
  template <>                                     \
  struct Trait<T> {                               \
    static Result fmt(const T& v, Formatter& f) { \
      As x = static_cast<As>(v);                  \
      return Trait<As>::fmt(x, f);                \
    }                                             \
  };
#define ORVA_FMT_ALIAS_TRAITS(T, As)    \
  ORVA_FMT_ALIAS_TRAIT(Display, T, As)  \
  ORVA_FMT_ALIAS_TRAIT(Debug, T, As)    \
  ORVA_FMT_ALIAS_TRAIT(Binary, T, As)   \
  ORVA_FMT_ALIAS_TRAIT(Octal, T, As)    \
  ORVA_FMT_ALIAS_TRAIT(LowerHex, T, As) \
  ORVA_FMT_ALIAS_TRAIT(UpperHex, T, As) \
  ORVA_FMT_ALIAS_TRAIT(LowerExp, T, As) \
  ORVA_FMT_ALIAS_TRAIT(UpperExp, T, As)
ORVA_FMT_ALIAS_TRAITS(long long, i64)
ORVA_FMT_ALIAS_TRAITS(unsigned long long, u64)
#undef ORVA_FMT_ALIAS_TRAITS
#undef ORVA_FMT_ALIAS_TRAIT

// An atomic integer shows the value one relaxed load sees.
template <typename T>
struct Debug<std::atomic<T>, std::enable_if_t<std::is_integral_v<T>>> {
  static Result fmt(const std::atomic<T>& a, Formatter& f) {
    const T v = a.load(std::memory_order_relaxed);
    return Debug<T>::fmt(v, f);
  }
};

}  // namespace orva::fmt

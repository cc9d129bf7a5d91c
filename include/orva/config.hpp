// Compiler and export conventions shared by every public header.
// Layer: freestanding
#pragma once

#include <cstddef>
#include <cstdint>

// GNU dialects predefine `unix` as 1, which would break the `sys::...::unix`
// module names.
#ifdef unix
#undef unix
#endif

// Marks a declaration as part of the exported ABI. Everything else is hidden.
// Every attribute macro uses the standard [[...]] syntax, so that they combine
// with [[noreturn]] and each other in any order under GCC and clang alike.
#define ORVA_EXPORT [[gnu::visibility("default")]]
#define ORVA_HIDDEN [[gnu::visibility("hidden")]]
#define ORVA_NORETURN [[noreturn]]
#define ORVA_COLD [[gnu::cold, gnu::noinline]]
#define ORVA_NOINLINE [[gnu::noinline]]
#define ORVA_INLINE [[gnu::always_inline]] inline
#define ORVA_LIKELY(x) __builtin_expect(!!(x), 1)
#define ORVA_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace orva {
using usize = std::size_t;
using isize = std::intptr_t;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using u128 = unsigned __int128;
using i128 = __int128;
}  // namespace orva

// Compiler and export conventions shared by every public header.
#pragma once

#include <cstddef>
#include <cstdint>

// GNU dialects predefine `unix` as 1, which would break the `sys::...::unix`
// module names.
#ifdef unix
#undef unix
#endif

// Marks a declaration as part of the exported ABI. Everything else is hidden.
#define ORVA_EXPORT __attribute__((visibility("default")))
#define ORVA_HIDDEN __attribute__((visibility("hidden")))
#define ORVA_NORETURN [[noreturn]]
#define ORVA_COLD __attribute__((cold, noinline))
#define ORVA_NOINLINE __attribute__((noinline))
#define ORVA_INLINE inline __attribute__((always_inline))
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

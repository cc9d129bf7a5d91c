// The panics of string edits at a bad index.
#pragma once

#include <orva/config.hpp>
#include <orva/support/str.hpp>

namespace orva::string::fail {

// The failed assertion, a static text.
ORVA_NORETURN ORVA_COLD void not_char_boundary(Str assertion);

inline constexpr Str IDX = "assertion failed: self.is_char_boundary(idx)";
inline constexpr Str NEW_LEN = "assertion failed: self.is_char_boundary(new_len)";
inline constexpr Str AT = "assertion failed: self.is_char_boundary(at)";
inline constexpr Str START = "assertion failed: self.is_char_boundary(start)";
inline constexpr Str END = "assertion failed: self.is_char_boundary(end)";
// A byte range [start, end) that does not fit a string of length len.
ORVA_NORETURN ORVA_COLD void range(usize start, usize end, usize len);
// Slicing `s` from `begin` to its end failed (out of bounds or inside a
// character).
ORVA_NORETURN ORVA_COLD void slice_from(Str s, usize begin);

}  // namespace orva::string::fail

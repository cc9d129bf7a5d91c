// The panics of string edits at a bad index.
#pragma once

#include <orva/config.hpp>
#include <orva/support/str.hpp>

namespace orva::string::fail {

// "assertion failed: self.is_char_boundary(<what>)"
ORVA_NORETURN ORVA_COLD void not_char_boundary(Str what);
// A byte range [start, end) that does not fit a string of length len.
ORVA_NORETURN ORVA_COLD void range(usize start, usize end, usize len);
// Slicing `s` from `begin` to its end failed (out of bounds or inside a
// character).
ORVA_NORETURN ORVA_COLD void slice_from(Str s, usize begin);

}  // namespace orva::string::fail

// Trimming: white space from both ends, or repeated copies of a text from
// the start.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/str.hpp>

namespace orva::str {

// The white-space predicate (the Unicode White_Space property).
struct IsWhitespace {};

// The text without white space at either end; an all-white-space text gives
// the empty text at its start.
ORVA_EXPORT Str trim_matches(Str text, IsWhitespace);
// The text after as many leading copies of `prefix` as there are.
ORVA_EXPORT Str trim_start_matches(Str text, Str prefix);

inline Str trim(Str text) { return trim_matches(text, IsWhitespace{}); }

}  // namespace orva::str

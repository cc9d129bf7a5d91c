// Case conversion of whole texts into new strings. ASCII is converted 16
// bytes per step; the rest character by character with the full mappings,
// and a capital sigma lowers to the final form at the end of a word.
// Layer: allocation
#pragma once

#include <orva/config.hpp>
#include <orva/string.hpp>
#include <orva/support/str.hpp>

namespace orva::str {

ORVA_EXPORT string::String to_lowercase(Str s);
ORVA_EXPORT string::String to_uppercase(Str s);
// Characters before the first cased one unchanged, that one title-cased,
// the rest lower-cased.
ORVA_EXPORT string::String word_to_titlecase(Str s);
// The lower case of the capital sigma (U+03A3) that starts at byte i of s:
// final sigma (U+03C2) when it ends a word, U+03C3 otherwise.
ORVA_EXPORT char32_t map_uppercase_sigma(Str s, usize i);

}  // namespace orva::str

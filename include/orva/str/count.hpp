// Character counting: the number of bytes that are not UTF-8 continuation
// bytes (0x80..0xBF).
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/str.hpp>

namespace orva::str::count {

// Vector counter for longer texts (32 bytes per compare).
ORVA_EXPORT usize do_count_chars(Str text);
// Plain counter; any byte string.
ORVA_EXPORT usize char_count_general_case(Bytes bytes);

// The choice character iteration makes: vectors pay off from 32 bytes on.
inline usize count_chars(Str text) {
  return text.len >= 32 ? do_count_chars(text) : char_count_general_case(text.bytes());
}

}  // namespace orva::str::count

// Unicode property questions with their ASCII fast paths. ASCII is decided
// here, inline; only other code points reach the tables.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/unicode/printable.hpp>
#include <orva/unicode/unicode_data.hpp>

namespace orva::unicode {

ORVA_INLINE bool is_alphabetic(char32_t c) {
  if (c < 0x80) return static_cast<u32>((c | 0x20) - U'a') < 26;
  return unicode_data::alphabetic::lookup_slow(c);
}
ORVA_INLINE bool is_lowercase(char32_t c) {
  if (c < 0x80) return static_cast<u32>(c - U'a') < 26;
  return unicode_data::lowercase::lookup(c);
}
ORVA_INLINE bool is_uppercase(char32_t c) {
  if (c < 0x80) return static_cast<u32>(c - U'A') < 26;
  return unicode_data::uppercase::lookup(c);
}
ORVA_INLINE bool is_whitespace(char32_t c) {
  if (c < 0x80) return c == U' ' || static_cast<u32>(c - U'\t') < 5;
  return unicode_data::white_space::lookup(c);
}
// General category N (decimal digits, letter numbers, other numbers).
ORVA_INLINE bool is_numeric(char32_t c) {
  if (c < 0x80) return static_cast<u32>(c - U'0') < 10;
  return unicode_data::n::lookup_slow(c);
}
ORVA_INLINE bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
// General category Cc.
ORVA_INLINE bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }
// General category Lt; the first member is U+01C5.
ORVA_INLINE bool is_titlecase(char32_t c) { return c >= 0x1C5 && unicode_data::lt::lookup_slow(c); }
ORVA_INLINE bool is_cased(char32_t c) {
  if (c < 0x80) return static_cast<u32>((c | 0x20) - U'a') < 26;
  return unicode_data::lowercase::lookup(c) || unicode_data::uppercase::lookup(c) ||
         is_titlecase(c);
}
// Below U+00A8 only the apostrophe, full stop, colon, circumflex and grave
// accent are case-ignorable.
ORVA_INLINE bool is_case_ignorable(char32_t c) {
  if (c < 0xA8) return c == U'\'' || c == U'.' || c == U':' || c == U'^' || c == U'`';
  return unicode_data::case_ignorable::lookup_slow(c);
}
ORVA_INLINE bool is_grapheme_extended(char32_t c) {
  return c >= 0x300 && unicode_data::grapheme_extend::lookup_slow(c);
}
ORVA_INLINE bool is_printable(char32_t c) { return printable::is_printable(static_cast<u32>(c)); }

}  // namespace orva::unicode

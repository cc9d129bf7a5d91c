// Character predicates and case mapping. The predicates forward to
// <orva/unicode.hpp>; case mapping yields one to three characters through
// CaseMappingIter.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/option.hpp>
#include <orva/unicode.hpp>

namespace orva::char_ {

// Forwards character predicates to the Unicode library and maps single characters to lower, upper
// or title case. Each mapping function handles values below 0x80 by arithmetic and passes the rest
// to the conversion tables, whose result is trimmed to its real length. The outcome is a small
// by-value cursor that can be drained from both ends, wrapped in a separate type for each case.
// Formatting reads the wrapper by index, so it prints what is left without consuming it.
ORVA_INLINE bool is_alphabetic(char32_t c) { return unicode::is_alphabetic(c); }
ORVA_INLINE bool is_lowercase(char32_t c) { return unicode::is_lowercase(c); }
ORVA_INLINE bool is_uppercase(char32_t c) { return unicode::is_uppercase(c); }
ORVA_INLINE bool is_whitespace(char32_t c) { return unicode::is_whitespace(c); }
ORVA_INLINE bool is_numeric(char32_t c) { return unicode::is_numeric(c); }
ORVA_INLINE bool is_alphanumeric(char32_t c) { return unicode::is_alphanumeric(c); }
ORVA_INLINE bool is_control(char32_t c) { return unicode::is_control(c); }

// The characters of one case mapping and the part [start, end) not yet
// produced. Slots past the mapping's length hold U+0000.
struct CaseMappingIter {
  char32_t chars[3];
  // Invariant: start <= end <= 3. Both ends draw on this one window, so no character is produced
  // twice.
  usize start;
  usize end;

  static constexpr CaseMappingIter new_(const unicode::unicode_data::conversions::CaseResult& r) {
    // The length comes from the last nonzero slot: {U'S', U'S', 0} gives 2. Slot 0 is not tested,
    // so a mapping has at least one character, even if that is U+0000.
    const usize len = r.chars[2] != 0 ? 3 : (r.chars[1] != 0 ? 2 : 1);
    return CaseMappingIter{{r.chars[0], r.chars[1], r.chars[2]}, 0, len};
  }

  constexpr usize len() const { return end - start; }
  constexpr Option<char32_t> next() {
    if (start == end) return None;
    return chars[start++];
  }
  constexpr Option<char32_t> next_back() {
    if (start == end) return None;
    // end is exclusive, so it is decremented before the read, whereas next() reads first and then
    // advances.
    return chars[--end];
  }
  // Consumes the rest and tells how many characters it had.
  constexpr usize count() {
    // Must be taken before start moves, or the result would be 0.
    usize n = len();
    start = end;
    return n;
  }
  constexpr Option<char32_t> last() {
    if (start == end) return None;
    char32_t c = chars[end - 1];
    start = end;
    return c;
  }
  // Skips up to n characters; returns how many steps were left over.
  constexpr usize advance_by(usize n) {
    // Clamping keeps start from passing end, which would make len() wrap. With 2 characters left,
    // n = 5 steps 2 and returns 3.
    usize step = n < len() ? n : len();
    start += step;
    return n - step;
  }
  constexpr usize advance_back_by(usize n) {
    usize step = n < len() ? n : len();
    end -= step;
    return n - step;
  }
  // Unchecked: i < len().
  constexpr char32_t operator[](usize i) const { return chars[start + i]; }
};
// Three 4-byte characters take 12 bytes, padded to 16, followed by two 8-byte counters. The build
// therefore stops where usize is not 8 bytes wide.
static_assert(sizeof(CaseMappingIter) == 32 && alignof(CaseMappingIter) == 8);
static_assert(__builtin_offsetof(CaseMappingIter, start) == 16 &&
              __builtin_offsetof(CaseMappingIter, end) == 24);

#define ORVA_CASE_WRAPPER(NAME)                                                  \
  struct NAME {                                                                  \
    CaseMappingIter iter;                                                        \
    constexpr usize len() const { return iter.len(); }                           \
    constexpr Option<char32_t> next() { return iter.next(); }                    \
    constexpr Option<char32_t> next_back() { return iter.next_back(); }          \
    constexpr usize count() { return iter.count(); }                             \
    constexpr Option<char32_t> last() { return iter.last(); }                    \
    constexpr usize advance_by(usize n) { return iter.advance_by(n); }           \
    constexpr usize advance_back_by(usize n) { return iter.advance_back_by(n); } \
    constexpr char32_t operator[](usize i) const { return iter[i]; }             \
  };                                                                             \
  static_assert(sizeof(NAME) == sizeof(CaseMappingIter));
ORVA_CASE_WRAPPER(ToLowercase)
ORVA_CASE_WRAPPER(ToUppercase)
ORVA_CASE_WRAPPER(ToTitlecase)
#undef ORVA_CASE_WRAPPER

ORVA_INLINE ToLowercase to_lowercase(char32_t c) {
  if (c < 0x80) {
    // The unsigned subtraction wraps for values below U'A', so one comparison checks both ends:
    // U'Q' gives 16 and becomes U'q', while U'@' wraps to 0xFFFFFFFF and stays.
    char32_t l = static_cast<u32>(c - U'A') < 26 ? c + 0x20 : c;
    return ToLowercase{CaseMappingIter{{l, 0, 0}, 0, 1}};
  }
  return ToLowercase{CaseMappingIter::new_(unicode::unicode_data::conversions::to_lower(c))};
}
ORVA_INLINE ToUppercase to_uppercase(char32_t c) {
  if (c < 0x80) {
    // U'z' gives 25 and becomes U'Z'; U'{' gives 26 and is left alone.
    char32_t u = static_cast<u32>(c - U'a') < 26 ? c - 0x20 : c;
    return ToUppercase{CaseMappingIter{{u, 0, 0}, 0, 1}};
  }
  return ToUppercase{CaseMappingIter::new_(unicode::unicode_data::conversions::to_upper(c))};
}
ORVA_INLINE ToTitlecase to_titlecase(char32_t c) {
  if (c < 0x80) {
    char32_t u = static_cast<u32>(c - U'a') < 26 ? c - 0x20 : c;
    return ToTitlecase{CaseMappingIter{{u, 0, 0}, 0, 1}};
  }
  // Title case needs its own table because some characters differ from their upper case, such as
  // the digraph U+01C6, which maps to U+01C5.
  return ToTitlecase{CaseMappingIter::new_(unicode::unicode_data::conversions::to_title(c))};
}

}  // namespace orva::char_

namespace orva::fmt {

// The characters not produced yet.
template <typename T>
struct Display<T, std::enable_if_t<std::is_same_v<T, char_::ToLowercase> ||
                                   std::is_same_v<T, char_::ToUppercase> ||
                                   std::is_same_v<T, char_::ToTitlecase>>> {
  static Result fmt(const T& m, Formatter& f) {
    // Indexing is relative to start, so characters already taken are skipped. The first failed
    // write ends the loop.
    for (usize i = 0; i < m.len(); ++i)
      if (f.write_char(static_cast<u32>(m[i])).is_err()) return RESULT_ERR;
    return RESULT_OK;
  }
};

}  // namespace orva::fmt

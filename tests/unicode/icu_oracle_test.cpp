// Properties and case mappings against ICU, an independent implementation
// of the same database. The ICU on this system speaks for an older version,
// so only code points that it already knows as assigned before Unicode 15
// are compared, and only where its property definitions are ours.
#include <orva/char/methods.hpp>
#include <orva/unicode.hpp>

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace orva;

// Pads to at least four digits, the spelling used in the CHANGED_ lists below. Those lists are
// compared as text, so the format and the lists have to change together.
std::string hex(uint32_t c) {
  char b[16];
  std::snprintf(b, sizeof b, "U+%04X", c);
  return b;
}

// Says whether a code point takes part in the comparison. Surrogates, code points ICU holds to be
// unassigned and those added in version 15 or later are left out.
bool compared(UChar32 c) {
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (u_charType(c) == U_UNASSIGNED) return false;
  UVersionInfo age;
  u_charAge(c, age);
  // age[0] is the major version in which the character was first assigned.
  return age[0] < 15;
}

// The differences listed below are those between the 15.0 data of ICU 72
// and ours; another ICU would differ elsewhere.
bool icu_speaks_unicode_15_0() {
  // Major and minor version must both match; the two tests skip themselves otherwise, since the
  // lists of expected differences would not apply.
  UVersionInfo v;
  u_getUnicodeVersion(v);
  return v[0] == 15 && v[1] == 0;
}

bool gc_in(UChar32 c, std::initializer_list<UCharCategory> cats) {
  const int8_t t = u_charType(c);
  for (UCharCategory k : cats)
    if (t == k) return true;
  return false;
}

// Characters of Unicode 15.0 whose properties Unicode 16.0 and 17.0 changed:
// on these ICU 72 must disagree with us, and nowhere else. (Our answers on
// them are checked against the 17.0 data in unicode_data_test.cpp.)
std::string range_list(uint32_t first, uint32_t last) {
  // Every entry ends in a space, the last one too. The tests build their lists of differences the
  // same way, so pieces can be joined with + and compared directly.
  std::string s;
  for (uint32_t c = first; c <= last; ++c) s += hex(c) + " ";
  return s;
}
const std::string CHANGED_ALPHABETIC = range_list(0x363, 0x36F) + range_list(0x1DD3, 0x1DE6);
const std::string CHANGED_LOWERCASE = "U+0295 ";
const std::string CHANGED_CASE_IGNORABLE = "U+1171E ";
// Entries must stand in ascending order, since the scan meets code points in that order and the
// comparison is on the whole string.
const std::string CHANGED_GRAPHEME_EXTEND =
    "U+0CC0 U+0CC7 U+0CC8 U+0CCA U+0CCB U+1715 U+1734 U+1B3B U+1B3D U+1B43 U+1B44 U+1BAA U+1BF2 "
    "U+1BF3 U+A953 "
    "U+A9C0 U+111C0 U+11235 U+1134D U+116B6 U+1171E U+1193D U+16FF0 U+16FF1 U+1D166 U+1D16D ";
// New upper-case partners of existing small letters.
const std::string CHANGED_UPPER_AND_TITLE = "U+019B U+0264 U+A7D3 U+A7D5 ";

// Each property is compared over the whole code space, and the differences must equal the list for
// that property exactly. A new disagreement fails the test, and so does a listed one that has
// disappeared.
TEST(UnicodeIcuOracle, PropertiesOfCodePointsAssignedBeforeUnicode15) {
  if (!icu_speaks_unicode_15_0()) GTEST_SKIP() << "ICU here does not carry Unicode 15.0 data";
  struct Case {
    const char* name;
    std::function<bool(char32_t)> ours;
    std::function<bool(UChar32)> icu;
    // Left empty, it means that no disagreement is accepted.
    std::string changed = "";
  };
  const Case cases[] = {
      {"alphabetic", char_::is_alphabetic,
       [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }, CHANGED_ALPHABETIC},
      {"lowercase", char_::is_lowercase,
       [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_LOWERCASE); }, CHANGED_LOWERCASE},
      {"uppercase", char_::is_uppercase,
       [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_UPPERCASE); }},
      {"white space", char_::is_whitespace,
       [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }},
      {"numeric", char_::is_numeric,
       [](UChar32 c) {
         // Numeric takes in letter-like and other numbers besides decimal digits, so U+00BD, one
         // half, counts.
         return gc_in(c, {U_DECIMAL_DIGIT_NUMBER, U_LETTER_NUMBER, U_OTHER_NUMBER});
       }},
      {"title case", unicode::is_titlecase,
       [](UChar32 c) { return u_charType(c) == U_TITLECASE_LETTER; }},
      {"cased", unicode::is_cased, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASED); },
       CHANGED_LOWERCASE},
      {"case-ignorable", unicode::is_case_ignorable,
       [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); },
       CHANGED_CASE_IGNORABLE},
      {"grapheme extend", unicode::is_grapheme_extended,
       [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND); },
       CHANGED_GRAPHEME_EXTEND},
      {"printable", unicode::is_printable,
       [](UChar32 c) {
         // The ASCII space is itself a space separator, so it has to be accepted before the
         // categories are tested.
         if (c == ' ') return true;
         return !gc_in(c,
                       {U_SPACE_SEPARATOR, U_LINE_SEPARATOR, U_PARAGRAPH_SEPARATOR, U_CONTROL_CHAR,
                        U_FORMAT_CHAR, U_SURROGATE, U_PRIVATE_USE_CHAR, U_UNASSIGNED});
       }},
  };
  size_t checked = 0;
  for (const Case& k : cases) {
    std::vector<std::string> diffs;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
      if (!compared(c)) continue;
      ++checked;
      if (k.ours(static_cast<char32_t>(c)) != k.icu(c)) diffs.push_back(hex(c));
    }
    std::string list;
    for (const std::string& d : diffs) list += d + " ";
    EXPECT_EQ(list, k.changed) << k.name;
  }
  // Guards against passing on nothing: if compared() rejected nearly everything, the lists without
  // expected differences would still match. The count runs over all properties together.
  EXPECT_GT(checked, 100000u);
}

// Maps a single character through ICU and returns the result as code points. kind is 0 for lower,
// 1 for upper and anything else for title case, the same numbering as names in the test below.
std::vector<uint32_t> icu_map(UChar32 c, int kind) {
  UChar src[2], dst[16];
  int32_t n = 0;
  // Writes one or two UTF-16 units and moves n on by as many, so n is the source length
  // afterwards. The macro checks no bounds; src has room for a full surrogate pair.
  U16_APPEND_UNSAFE(src, n, c);
  // ICU functions return at once when handed a failure code, so this must start out as success.
  UErrorCode err = U_ZERO_ERROR;
  int32_t m;
  if (kind == 0)
    m = u_strToLower(dst, 16, src, n, "", &err);
  else if (kind == 1)
    m = u_strToUpper(dst, 16, src, n, "", &err);
  else {
    // Title-case the character itself, not the next cased one.
    static UCaseMap* cm =
        ucasemap_open("", U_TITLECASE_NO_BREAK_ADJUSTMENT | U_TITLECASE_NO_LOWERCASE, &err);
    // cm is static: it is opened on the first title-case call and reused for the rest of the scan.
    m = ucasemap_toTitle(cm, dst, 16, src, n, &err);
  }
  EXPECT_TRUE(U_SUCCESS(err));
  std::vector<uint32_t> out;
  // U16_NEXT advances i itself, by two for a surrogate pair, so the loop header has no step.
  for (int32_t i = 0; i < m;) {
    UChar32 x;
    U16_NEXT(dst, i, m, x);
    out.push_back(static_cast<uint32_t>(x));
  }
  return out;
}

template <typename It>
std::vector<uint32_t> ours(It it) {
  // Drains the iterator, so the length of the vector is the number of characters in the mapping.
  std::vector<uint32_t> out;
  while (Option<char32_t> c = it.next()) out.push_back(static_cast<uint32_t>(*c));
  return out;
}

// Whole sequences are compared, so a mapping with a missing or an extra character counts as a
// difference too. Lower case must agree everywhere, while upper and title case share one list of
// expected differences.
TEST(UnicodeIcuOracle, CaseMappingsOfCodePointsAssignedBeforeUnicode15) {
  if (!icu_speaks_unicode_15_0()) GTEST_SKIP() << "ICU here does not carry Unicode 15.0 data";
  const char* names[] = {"to_lowercase", "to_uppercase", "to_titlecase"};
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<std::string> diffs;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
      if (!compared(c)) continue;
      const char32_t ch = static_cast<char32_t>(c);
      std::vector<uint32_t> got = kind == 0   ? ours(char_::to_lowercase(ch))
                                  : kind == 1 ? ours(char_::to_uppercase(ch))
                                              : ours(char_::to_titlecase(ch));
      if (got != icu_map(c, kind)) diffs.push_back(hex(c));
    }
    std::string list;
    for (const std::string& d : diffs) list += d + " ";
    EXPECT_EQ(list, kind == 0 ? "" : CHANGED_UPPER_AND_TITLE) << names[kind];
  }
}

}  // namespace

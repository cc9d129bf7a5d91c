// Every property and case mapping over all code points, against the plain
// lists the generator writes from the same data by a separate path.
#include <orva/char/methods.hpp>
#include <orva/unicode.hpp>
#include <orva/unicode/printable.hpp>
#include <orva/unicode/unicode_data.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "unicode/ucd_lists.hpp"

namespace {

using namespace orva;
namespace ud = orva::unicode::unicode_data;

// Pads to at least four digits. Sixteen bytes hold even the longest 32-bit value with its prefix
// and terminator.
std::string hex(uint32_t c) {
  char b[16];
  std::snprintf(b, sizeof b, "U+%04X", c);
  return b;
}

// Pairs a function under test with the answer expected from the plain lists. Both sides are
// std::function, so plain functions, lambdas and references to a Set fit into the same table.
struct PredicateCase {
  const char* name;
  std::function<bool(char32_t)> ours;
  std::function<bool(uint32_t)> oracle;
};

// Full properties through the public predicates (ASCII fast path included).
TEST(UnicodeProperties, EveryScalarValueMatchesTheDataLists) {
  // These sets must outlive cases. std::cref stores a reference, which spares each std::function a
  // copy of a bit vector with an entry for every code point.
  const ucd::Set alphabetic(ucd::UCD_ALPHABETIC), lower(ucd::UCD_LOWERCASE),
      upper(ucd::UCD_UPPERCASE), ws(ucd::UCD_WHITE_SPACE), num(ucd::UCD_N), lt(ucd::UCD_LT),
      cased(ucd::UCD_CASED), ci(ucd::UCD_CASE_IGNORABLE), ge(ucd::UCD_GRAPHEME_EXTEND),
      np(ucd::UCD_NOT_PRINTABLE);
  // Three rows have no list of their own: alphanumeric is the union of alphabetic and numeric,
  // printable is the complement of the not-printable list, and control is spelled out as 0x00 to
  // 0x1F and 0x7F to 0x9F.
  const PredicateCase cases[] = {
      {"alphabetic", char_::is_alphabetic, std::cref(alphabetic)},
      {"lowercase", char_::is_lowercase, std::cref(lower)},
      {"uppercase", char_::is_uppercase, std::cref(upper)},
      {"white space", char_::is_whitespace, std::cref(ws)},
      {"numeric", char_::is_numeric, std::cref(num)},
      {"alphanumeric", char_::is_alphanumeric, [&](uint32_t c) { return alphabetic(c) || num(c); }},
      {"title case", unicode::is_titlecase, std::cref(lt)},
      {"cased", unicode::is_cased, std::cref(cased)},
      {"case-ignorable", unicode::is_case_ignorable, std::cref(ci)},
      {"grapheme extend", unicode::is_grapheme_extended, std::cref(ge)},
      {"printable", unicode::is_printable, [&](uint32_t c) { return !np(c); }},
      {"control", char_::is_control,
       [](uint32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }},
  };
  for (const PredicateCase& pc : cases) {
    int failures = 0;
    // Ten failures end the scan for this predicate, so a broken table does not flood the output;
    // the next predicate starts again at zero.
    for (uint32_t c = 0; c <= 0x10FFFF && failures < 10; ++c) {
      // Surrogates are no scalar values, so the public predicates are not asked about them.
      if (!ucd::is_scalar(c)) continue;
      bool want = pc.oracle(c);
      if (pc.ours(static_cast<char32_t>(c)) != want) {
        ADD_FAILURE() << pc.name << " of " << hex(c) << ": expected " << want;
        ++failures;
      }
    }
  }
}

// The table lookups alone answer "no" for ASCII and agree with the data for
// everything above.
TEST(UnicodeProperties, TableLookupsCoverExactlyTheNonAsciiMembers) {
  // These lookups are called directly, without the public predicates in front of them.
  const ucd::Set alphabetic(ucd::UCD_ALPHABETIC), lower(ucd::UCD_LOWERCASE),
      upper(ucd::UCD_UPPERCASE), num(ucd::UCD_N), lt(ucd::UCD_LT), ci(ucd::UCD_CASE_IGNORABLE),
      ge(ucd::UCD_GRAPHEME_EXTEND), ws(ucd::UCD_WHITE_SPACE);
  const PredicateCase cases[] = {
      {"alphabetic", ud::alphabetic::lookup_slow, std::cref(alphabetic)},
      {"case_ignorable", ud::case_ignorable::lookup_slow, std::cref(ci)},
      {"grapheme_extend", ud::grapheme_extend::lookup_slow, std::cref(ge)},
      {"n", ud::n::lookup_slow, std::cref(num)},
      {"lt", ud::lt::lookup_slow, std::cref(lt)},
      {"lowercase", ud::lowercase::lookup, std::cref(lower)},
      {"uppercase", ud::uppercase::lookup, std::cref(upper)},
      {"white_space", ud::white_space::lookup, std::cref(ws)},
  };
  for (const PredicateCase& pc : cases) {
    int failures = 0;
    // Surrogates are not skipped in this scan, so the lookups must agree with the lists on 0xD800
    // to 0xDFFF as well.
    for (uint32_t c = 0; c <= 0x10FFFF && failures < 10; ++c) {
      // Below 0x80 the expected answer is false even for members: 'A' is in the alphabetic list,
      // yet the table lookup has to say no.
      bool want = c >= 0x80 && pc.oracle(c);
      if (pc.ours(static_cast<char32_t>(c)) != want) {
        ADD_FAILURE() << pc.name << " table at " << hex(c) << ": expected " << want;
        ++failures;
      }
    }
  }
}

// Flattens a mapping into three slots with zeros after its end, the shape the lists use, so 'a'
// becomes {0x61, 0, 0}. It relies on a mapping having at most three characters, as a fourth would
// be written past the array.
ucd::Mapping collect(char_::CaseMappingIter it) {
  ucd::Mapping m{0, 0, 0};
  size_t i = 0;
  while (Option<char32_t> c = it.next()) m[i++] = static_cast<uint32_t>(*c);
  return m;
}

// Compares the three public mappings with the lists, and then checks which characters the
// conversion tables have entries for.
TEST(CaseMapping, EveryScalarValueMatchesTheDataLists) {
  const auto lower = ucd::mapping(ucd::UCD_TO_LOWER);
  const auto upper = ucd::mapping(ucd::UCD_TO_UPPER);
  const auto title_differing = ucd::mapping(ucd::UCD_TO_TITLE_DIFFERING);
  // A character without an entry maps to itself, followed by two empty slots.
  auto expect = [](const std::map<uint32_t, ucd::Mapping>& m, uint32_t c) {
    auto it = m.find(c);
    return it == m.end() ? ucd::Mapping{c, 0, 0} : it->second;
  };
  int failures = 0;
  // The limit is tested between code points, so the last one may still add up to three failures
  // and pass 20 slightly.
  for (uint32_t c = 0; c <= 0x10FFFF && failures < 20; ++c) {
    if (!ucd::is_scalar(c)) continue;
    const char32_t ch = static_cast<char32_t>(c);
    const ucd::Mapping want_lower = expect(lower, c), want_upper = expect(upper, c);
    // The title list holds the characters whose title case differs from their upper case; for the
    // others the upper-case mapping is expected. U+01C4 needs this list, since its title form is
    // U+01C5.
    const ucd::Mapping want_title = title_differing.count(c) ? title_differing.at(c) : want_upper;
    struct {
      const char* what;
      ucd::Mapping got, want;
    } rows[] = {
        {"to_lowercase", collect(char_::to_lowercase(ch).iter), want_lower},
        {"to_uppercase", collect(char_::to_uppercase(ch).iter), want_upper},
        {"to_titlecase", collect(char_::to_titlecase(ch).iter), want_title},
    };
    for (auto& r : rows) {
      if (r.got != r.want) {
        ADD_FAILURE() << r.what << " of " << hex(c) << ": got " << hex(r.got[0]) << " "
                      << hex(r.got[1]) << " " << hex(r.got[2]) << ", expected " << hex(r.want[0])
                      << " " << hex(r.want[1]) << " " << hex(r.want[2]);
        ++failures;
      }
    }
    // The conversions answer "nothing" exactly where the data has no entry.
    if (c >= 0x80) {
      // An entry must exist exactly when the list has one. Comparing mapped results alone would
      // not notice a superfluous entry that maps a character to itself.
      EXPECT_EQ(ud::conversions::lookup(ch, ud::conversions::LOWER_TABLES).is_some(),
                lower.count(c) == 1)
          << hex(c);
      EXPECT_EQ(ud::conversions::lookup(ch, ud::conversions::UPPER_TABLES).is_some(),
                upper.count(c) == 1)
          << hex(c);
      // An empty answer from the title tables means "same as upper case", not "unchanged", because
      // the list behind them holds differences from upper case.
      EXPECT_EQ(ud::conversions::lookup(ch, ud::conversions::TITLE_TABLES).is_some(),
                title_differing.count(c) == 1)
          << hex(c);
    }
  }
}

// Written-out results that do not depend on the generated lists. Unused slots are zero, and a
// character without a mapping comes back as itself in the first slot, as U+20000 does.
TEST(CaseMapping, ExamplesWithSeveralCharacters) {
  struct Row {
    const char* what;
    ud::conversions::CaseResult got;
    ud::conversions::CaseResult want;
  };
  const Row rows[] = {
      {"lower U+0130", ud::conversions::to_lower(U'\u0130'), {{U'i', U'\u0307', 0}}},
      {"upper sharp s", ud::conversions::to_upper(U'ß'), {{U'S', U'S', 0}}},
      {"title sharp s", ud::conversions::to_title(U'ß'), {{U'S', U's', 0}}},
      {"upper U+0149", ud::conversions::to_upper(U'\u0149'), {{U'\u02BC', U'N', 0}}},
      {"upper U+0390", ud::conversions::to_upper(U'\u0390'), {{U'\u0399', U'\u0308', U'\u0301'}}},
      {"title U+01C4", ud::conversions::to_title(U'\u01C4'), {{U'\u01C5', 0, 0}}},
      {"title U+01C6", ud::conversions::to_title(U'\u01C6'), {{U'\u01C5', 0, 0}}},
      {"lower Kelvin", ud::conversions::to_lower(U'\u212A'), {{U'k', 0, 0}}},
      {"upper ff", ud::conversions::to_upper(U'\uFB00'), {{U'F', U'F', 0}}},
      {"upper micro", ud::conversions::to_upper(U'\u00B5'), {{U'\u039C', 0, 0}}},
      {"upper Deseret", ud::conversions::to_upper(U'\U00010428'), {{U'\U00010400', 0, 0}}},
      {"unchanged above plane 1",
       ud::conversions::to_upper(U'\U00020000'),
       {{U'\U00020000', 0, 0}}},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  // The tables have to reach beyond the 16-bit range: U+1E900 has an entry, while U+20000 has none
  // and is left to the fallback.
  EXPECT_TRUE(ud::conversions::lookup(U'\U0001E900', ud::conversions::LOWER_TABLES).is_some());
  EXPECT_FALSE(ud::conversions::lookup(U'\U00020000', ud::conversions::UPPER_TABLES).is_some());
}

// Both ends draw on the same remaining characters. Once the last and the first are taken from
// three, the middle one is left, and either end then reports empty.
TEST(CaseMapping, IteratorStepsFromBothEnds) {
  char_::ToUppercase u = char_::to_uppercase(U'\u0390');  // three characters
  EXPECT_EQ(u.len(), 3u);
  EXPECT_EQ(u[0], U'\u0399');
  EXPECT_EQ(u[2], U'\u0301');
  EXPECT_EQ(*u.next_back(), U'\u0301');
  EXPECT_EQ(*u.next(), U'\u0399');
  EXPECT_EQ(u.len(), 1u);
  // Indexing counts from the first remaining character, so [0] is now the one that was [1] at the
  // start.
  EXPECT_EQ(u[0], U'\u0308');
  EXPECT_EQ(*u.next(), U'\u0308');
  EXPECT_FALSE(u.next().is_some());
  EXPECT_FALSE(u.next_back().is_some());

  // left_front and left_back are the steps that could not be taken, not the steps taken. Advancing
  // three characters by 5 returns 2 and leaves nothing; four steps from the back of the two
  // characters for sharp s also return 2.
  struct Adv {
    char32_t c;
    size_t front, back;
    size_t left_front, left_back, remaining;
  };
  const Adv advs[] = {
      {U'\u0390', 1, 1, 0, 0, 1}, {U'\u0390', 5, 0, 2, 0, 0}, {U'ß', 0, 4, 0, 2, 0},
      {U'a', 1, 1, 0, 1, 0},      {U'\u0390', 0, 0, 0, 0, 3},
  };
  for (const Adv& a : advs) {
    char_::ToUppercase it = char_::to_uppercase(a.c);
    // The front moves first, which matters when the characters run out: for 'a' the front takes
    // the single character and the step from the back returns 1.
    EXPECT_EQ(it.advance_by(a.front), a.left_front);
    EXPECT_EQ(it.advance_back_by(a.back), a.left_back);
    EXPECT_EQ(it.len(), a.remaining);
  }
  char_::ToLowercase l = char_::to_lowercase(U'\u0130');
  // last() uses the iterator up, as the length of zero afterwards shows.
  EXPECT_EQ(*l.last(), U'\u0307');
  EXPECT_EQ(l.len(), 0u);
  char_::ToTitlecase t = char_::to_titlecase(U'ß');
  // count() consumes what it counts, so a second call finds nothing.
  EXPECT_EQ(t.count(), 2u);
  EXPECT_EQ(t.count(), 0u);
}

TEST(UnicodeProperties, ExamplesAndEdges) {
  EXPECT_FALSE(unicode::is_printable(U'\u00AD'));
  EXPECT_FALSE(unicode::is_printable(U'\u0378'));
  EXPECT_TRUE(unicode::is_printable(U'\U0001F600'));
  // The inner function takes a plain uint32_t, so it can be asked about surrogates, which are not
  // valid characters. They must come out as not printable.
  for (uint32_t c : {0x7Fu, 0x85u, 0xA0u, 0x2028u, 0xFEFFu, 0xE000u, 0xD800u, 0xDFFFu, 0x10FFFFu})
    EXPECT_FALSE(unicode::printable::is_printable(c)) << hex(c);
  // Combining marks such as U+0300 and the variation selector U+E0100 count as printable here,
  // although they extend the character before them.
  for (uint32_t c : {0x20u, 0x7Eu, 0x300u, 0xFFFDu, 0x20C1u, 0x20000u, 0xE0100u})
    EXPECT_TRUE(unicode::printable::is_printable(c)) << hex(c);
  // The two zero-width joining controls are neighbours but differ: U+200C extends a grapheme and
  // U+200D does not have the property.
  EXPECT_TRUE(unicode::is_grapheme_extended(U'\u200C'));
  EXPECT_FALSE(unicode::is_grapheme_extended(U'\u200D'));
  EXPECT_TRUE(char_::is_numeric(U'\u00BD'));
  // A fixed total catches a character gained or lost even if the table and the list it is checked
  // against changed together.
  size_t titles = 0;
  for (uint32_t c = 0; c <= 0x10FFFF; ++c)
    if (ucd::is_scalar(c) && unicode::is_titlecase(static_cast<char32_t>(c))) ++titles;
  EXPECT_EQ(titles, 31u);
  for (char32_t c : {U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u2028', U'\u2029',
                     U'\u202F', U'\u205F', U'\u3000', U'\t', U'\r', U' '})
    EXPECT_TRUE(char_::is_whitespace(c)) << hex(c);
  // U+200B is called a space but does not have the white space property, and neither does U+180E.
  for (char32_t c : {U'\u200B', U'\u180E', U'\u0008', U'\u001F'})
    EXPECT_FALSE(char_::is_whitespace(c)) << hex(c);
  // Ordinary ASCII punctuation is included, so an ASCII shortcut must not answer no for the whole
  // range: the apostrophe and the full stop are case-ignorable, the hyphen and the double quote
  // are not.
  for (char32_t c : {U'\'', U'.', U':', U'^', U'`', U'\u00A8', U'\u00AD'})
    EXPECT_TRUE(unicode::is_case_ignorable(c)) << hex(c);
  for (char32_t c : {U'-', U'"', U'a', U'\u00A7'})
    EXPECT_FALSE(unicode::is_case_ignorable(c)) << hex(c);
}

}  // namespace

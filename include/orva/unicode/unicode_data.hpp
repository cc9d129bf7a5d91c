// The exported Unicode 17.0.0 property and case tables and their lookups.
// The tables are generated (tools/unicode/gen.mjs); their sizes are part of
// the binary interface and are fixed here so that a regenerated table of
// another size fails to compile.
//
// Every table describes code points from U+0080 on: ASCII is decided by the
// callers' own rules (include/orva/unicode.hpp) and never reaches a table.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/option.hpp>

namespace orva::unicode::unicode_data {

// Skip-search tables. A header word holds, in bits 0-20, the code point at
// which the runs after its group start (a prefix sum) and, in bits 21-31,
// the index in OFFSETS where its group's run lengths begin. The run lengths
// alternate outside / inside the set, starting outside.
#define ORVA_SKIP_SEARCH_PROPERTY(NAME, HEADERS, OFFSET_BYTES) \
  namespace NAME {                                             \
  ORVA_EXPORT extern const u32 SHORT_OFFSET_RUNS[HEADERS];     \
  ORVA_EXPORT extern const u8 OFFSETS[OFFSET_BYTES];           \
  ORVA_EXPORT bool lookup_slow(char32_t c);                    \
  }
ORVA_SKIP_SEARCH_PROPERTY(alphabetic, 51, 1519)
ORVA_SKIP_SEARCH_PROPERTY(case_ignorable, 36, 919)
ORVA_SKIP_SEARCH_PROPERTY(grapheme_extend, 33, 767)
ORVA_SKIP_SEARCH_PROPERTY(n, 43, 291)
ORVA_SKIP_SEARCH_PROPERTY(lt, 3, 21)
#undef ORVA_SKIP_SEARCH_PROPERTY

// Bitset tables: BITSET_CHUNKS_MAP picks a chunk per 1024 code points, the
// chunk a word index per 64 code points; an index past the canonical words
// selects a BITSET_MAPPING pair {canonical index, transform} whose transform
// byte is bit 6 invert (applied first), bit 7 shift right instead of rotate
// left, bits 0-5 the amount.
#define ORVA_BITSET_PROPERTY(NAME, MAP, CHUNKS, CANONICAL, MAPPING) \
  namespace NAME {                                                  \
  ORVA_EXPORT extern const u8 BITSET_CHUNKS_MAP[MAP];               \
  ORVA_EXPORT extern const u8 BITSET_INDEX_CHUNKS[CHUNKS][16];      \
  ORVA_EXPORT extern const u64 BITSET_CANONICAL[CANONICAL];         \
  ORVA_EXPORT extern const u8 BITSET_MAPPING[MAPPING][2];           \
  ORVA_EXPORT bool lookup(char32_t c);                              \
  }
ORVA_BITSET_PROPERTY(lowercase, 123, 20, 57, 22)
ORVA_BITSET_PROPERTY(uppercase, 125, 17, 44, 25)
#undef ORVA_BITSET_PROPERTY

namespace white_space {
// Indexed by the low byte: bit 0 marks U+0085 and U+00A0, bit 1 the white
// space of the U+20xx row. U+1680 and U+3000 are tested directly.
ORVA_EXPORT extern const u8 WHITESPACE_MAP[256];
ORVA_EXPORT bool lookup(char32_t c);
}  // namespace white_space

namespace conversions {

// The range covers start..start+span (low 16 bits of the code point); with
// mode bit 0 set only every second code point from start belongs to it.
// delta is added modulo 2^16 to the low 16 bits; the plane is kept.
struct CaseRange {
  u16 start;
  u8 span;
  u8 mode;
  u16 delta;
};
static_assert(sizeof(CaseRange) == 6 && alignof(CaseRange) == 2);

// Mappings to several characters; 0 marks an empty slot.
struct CaseSingle {
  u16 key;
  u16 result[3];
};
static_assert(sizeof(CaseSingle) == 8 && alignof(CaseSingle) == 2);

struct CaseRanges {
  const CaseRange* ptr;
  usize len;
};
struct CaseSingles {
  const CaseSingle* ptr;
  usize len;
};
// One set of tables per plane (0 and 1); code points from U+20000 have no
// case mapping.
struct CaseTables {
  CaseRanges ranges[2];
  CaseSingles singles[2];
};

ORVA_EXPORT extern const CaseRange LOWER_RANGES_0[172];
ORVA_EXPORT extern const CaseSingle LOWER_SINGLES_0[1];
ORVA_EXPORT extern const CaseRange LOWER_RANGES_1[12];
ORVA_EXPORT extern const CaseRange UPPER_RANGES_0[185];
ORVA_EXPORT extern const CaseSingle UPPER_SINGLES_0[102];
ORVA_EXPORT extern const CaseRange UPPER_RANGES_1[12];
ORVA_EXPORT extern const CaseRange TITLE_RANGES_0[26];
ORVA_EXPORT extern const CaseSingle TITLE_SINGLES_0[23];
ORVA_EXPORT extern const CaseTables LOWER_TABLES;
ORVA_EXPORT extern const CaseTables UPPER_TABLES;
// Only the code points whose title case differs from their upper case.
ORVA_EXPORT extern const CaseTables TITLE_TABLES;

// Up to three characters; trailing empty slots hold U+0000.
struct CaseResult {
  char32_t chars[3];
  friend constexpr bool operator==(const CaseResult& a, const CaseResult& b) {
    return a.chars[0] == b.chars[0] && a.chars[1] == b.chars[1] && a.chars[2] == b.chars[2];
  }
};
static_assert(sizeof(CaseResult) == 12);

ORVA_EXPORT Option<CaseResult> lookup(char32_t c, const CaseTables& tables);
// The full mapping of c; c itself and two U+0000 when it has none.
ORVA_EXPORT CaseResult to_lower(char32_t c);
ORVA_EXPORT CaseResult to_upper(char32_t c);
ORVA_EXPORT CaseResult to_title(char32_t c);

}  // namespace conversions

}  // namespace orva::unicode::unicode_data

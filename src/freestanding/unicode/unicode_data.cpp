// Lookups over the generated property tables (unicode_data_tables.cpp).
#include <orva/unicode/unicode_data.hpp>

namespace orva::unicode::unicode_data {
namespace {

constexpr u32 START_MASK = (1u << 21) - 1;

// Number of headers whose start is at most c: a fixed-depth, branch-free
// upper bound (the depth depends only on N, so the compiler unrolls it).
template <usize N>
ORVA_INLINE usize headers_at_or_below(const u32 (&headers)[N], u32 c) {
  const u32 key = c << 11;
  usize base = 0;
  usize size = N;
  while (size > 1) {
    usize half = size / 2;
    base = (headers[base + half - 1] << 11) <= key ? base + half : base;
    size -= half;
  }
  return base + ((headers[base] << 11) <= key ? 1 : 0);
}

template <usize N, usize M>
ORVA_INLINE bool skip_search(char32_t needle, const u32 (&headers)[N], const u8 (&offsets)[M]) {
  const u32 c = static_cast<u32>(needle);
  // The last header's start lies beyond U+10FFFF, so g < N.
  const usize g = headers_at_or_below(headers, c);
  usize idx = headers[g] >> 21;
  const usize end = g + 1 < N ? (headers[g + 1] >> 21) : M;
  const u32 base = g > 0 ? (headers[g - 1] & START_MASK) : 0;
  const u32 total = c - base;
  u32 sum = 0;
  for (usize i = idx; i + 1 < end; ++i) {
    sum += offsets[idx];
    if (sum > total) break;
    ++idx;
  }
  return (idx & 1) != 0;
}

template <usize MAP, usize CHUNKS, usize CANON, usize MAPPED>
ORVA_INLINE bool bitset_search(char32_t needle, const u8 (&chunks_map)[MAP], const u8 (&index_chunks)[CHUNKS][16],
                               const u64 (&canonical)[CANON], const u8 (&mapping)[MAPPED][2]) {
  const u32 c = static_cast<u32>(needle);
  const u32 chunk_map_idx = c >> 10;
  if (chunk_map_idx >= MAP) return false;
  const u8 chunk = chunks_map[chunk_map_idx];
  const usize idx = index_chunks[chunk][(c >> 6) & 15];
  u64 word;
  if (idx < CANON) {
    word = canonical[idx];
  } else {
    const u8* m = mapping[idx - CANON];
    word = canonical[m[0]];
    const u8 how = m[1];
    if (how & (1u << 6)) word = ~word;
    const unsigned amount = how & 63u;
    word = (how & (1u << 7)) ? (word >> amount) : ((word << amount) | (word >> ((64 - amount) & 63)));
  }
  return ((word >> (c & 63)) & 1) != 0;
}

}  // namespace

#define ORVA_SKIP_LOOKUP(NAME) \
  bool NAME::lookup_slow(char32_t c) { return skip_search(c, NAME::SHORT_OFFSET_RUNS, NAME::OFFSETS); }
ORVA_SKIP_LOOKUP(alphabetic)
ORVA_SKIP_LOOKUP(case_ignorable)
ORVA_SKIP_LOOKUP(grapheme_extend)
ORVA_SKIP_LOOKUP(n)
ORVA_SKIP_LOOKUP(lt)
#undef ORVA_SKIP_LOOKUP

bool lowercase::lookup(char32_t c) {
  using namespace lowercase;
  return static_cast<u32>(c) >= 0xAA &&
         bitset_search(c, BITSET_CHUNKS_MAP, BITSET_INDEX_CHUNKS, BITSET_CANONICAL, BITSET_MAPPING);
}

bool uppercase::lookup(char32_t c) {
  using namespace uppercase;
  return static_cast<u32>(c) >= 0xC0 &&
         bitset_search(c, BITSET_CHUNKS_MAP, BITSET_INDEX_CHUNKS, BITSET_CANONICAL, BITSET_MAPPING);
}

bool white_space::lookup(char32_t c) {
  const u32 x = static_cast<u32>(c);
  switch (x >> 8) {
    case 0x00: return (WHITESPACE_MAP[x & 0xFF] & 1) != 0;
    case 0x16: return x == 0x1680;
    case 0x20: return (WHITESPACE_MAP[x & 0xFF] & 2) != 0;
    case 0x30: return x == 0x3000;
    default: return false;
  }
}

}  // namespace orva::unicode::unicode_data

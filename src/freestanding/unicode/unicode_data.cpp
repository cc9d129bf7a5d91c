// Lookups over the generated property tables (unicode_data_tables.cpp).
#include <immintrin.h>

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

// The walk over one group's run lengths: the index of the first run whose
// end (running sum) lies beyond `total`, or `last`. Sixteen runs at a time:
// their prefix sums in 16-bit lanes (at most 16 * 255) against the room left.
ORVA_INLINE usize walk_runs(const u8* offsets, usize idx, usize last, u32 total) {
  u32 sum = 0;
  while (last - idx >= 16) {
    __m256i w =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + idx)));
    w = _mm256_add_epi16(w, _mm256_slli_si256(w, 2));
    w = _mm256_add_epi16(w, _mm256_slli_si256(w, 4));
    w = _mm256_add_epi16(w, _mm256_slli_si256(w, 8));
    // Each half now holds its own prefix sums; add the low half's total to
    // the high half.
    __m256i low_total = _mm256_shuffle_epi8(w, _mm256_set1_epi16(0x0F0E));
    w = _mm256_add_epi16(w, _mm256_permute2x128_si256(low_total, low_total, 0x08));
    const u32 room = total - sum;
    if (room < 16 * 255) {
      const __m256i beyond = _mm256_cmpgt_epi16(w, _mm256_set1_epi16(static_cast<short>(room)));
      const u32 mask = static_cast<u32>(_mm256_movemask_epi8(beyond));
      if (mask != 0) return idx + (static_cast<usize>(__builtin_ctz(mask)) >> 1);
    }
    sum += static_cast<u32>(_mm256_extract_epi16(w, 15));
    idx += 16;
  }
  for (; idx < last; ++idx) {
    sum += offsets[idx];
    if (sum > total) break;
  }
  return idx;
}

template <usize N, usize M>
ORVA_INLINE bool skip_search(char32_t needle, const u32 (&headers)[N], const u8 (&offsets)[M]) {
  const u32 c = static_cast<u32>(needle);
  // The last header's start lies beyond U+10FFFF, so g < N.
  const usize g = headers_at_or_below(headers, c);
  const usize idx = headers[g] >> 21;
  const usize end = g + 1 < N ? (headers[g + 1] >> 21) : M;
  const u32 base = g > 0 ? (headers[g - 1] & START_MASK) : 0;
  // The last run of a group is never walked into: it only closes the group.
  return (walk_runs(offsets, idx, end - 1, c - base) & 1) != 0;
}

template <usize MAP, usize CHUNKS, usize CANON, usize MAPPED>
ORVA_INLINE bool bitset_search(char32_t needle, const u8 (&chunks_map)[MAP],
                               const u8 (&index_chunks)[CHUNKS][16], const u64 (&canonical)[CANON],
                               const u8 (&mapping)[MAPPED][2]) {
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
    word =
        (how & (1u << 7)) ? (word >> amount) : ((word << amount) | (word >> ((64 - amount) & 63)));
  }
  return ((word >> (c & 63)) & 1) != 0;
}

}  // namespace

namespace alphabetic {
// Generated beside the skip-search tables: the two-byte characters.
ORVA_HIDDEN extern const u64 BELOW_800[32];
}  // namespace alphabetic

bool alphabetic::lookup_slow(char32_t c) {
  if (c < 0x800) return (BELOW_800[c >> 6] >> (c & 63) & 1) != 0;
  return skip_search(c, SHORT_OFFSET_RUNS, OFFSETS);
}

#define ORVA_SKIP_LOOKUP(NAME)                                     \
  bool NAME::lookup_slow(char32_t c) {                             \
    return skip_search(c, NAME::SHORT_OFFSET_RUNS, NAME::OFFSETS); \
  }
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
    case 0x00:
      return (WHITESPACE_MAP[x & 0xFF] & 1) != 0;
    case 0x16:
      return x == 0x1680;
    case 0x20:
      return (WHITESPACE_MAP[x & 0xFF] & 2) != 0;
    case 0x30:
      return x == 0x3000;
    default:
      return false;
  }
}

}  // namespace orva::unicode::unicode_data

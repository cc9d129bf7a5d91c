// Containment of a text in a text. Short needles are found by probing two of
// their bytes in 16 haystack positions at once and confirming candidates;
// needles the probes cannot tell apart, and long ones, go to Two-Way.
#include <immintrin.h>

#include <orva/slice/memchr.hpp>
#include <orva/str/pattern.hpp>
#include <orva/support/unaligned.hpp>

namespace orva::str::pattern {

namespace {

// Beyond this length a candidate costs too much to confirm for the probe
// search to stay linear with a small constant.
constexpr usize PROBE_MAX_NEEDLE = 32;

// Needle bytes 1..n against the window at w (byte 0 matched the probe).
ORVA_INLINE bool rest_matches(const u8* w, const u8* nd, usize n) {
  if (n > 4) {
    usize k = 1;
    for (; k + 4 <= n; k += 4)
      if (load_unaligned<u32>(w + k) != load_unaligned<u32>(nd + k)) return false;
    // The last four bytes, overlapping what was compared.
    return load_unaligned<u32>(w + n - 4) == load_unaligned<u32>(nd + n - 4);
  }
  for (usize k = 1; k < n; ++k)
    if (w[k] != nd[k]) return false;
  return true;
}

// Candidate mask of the 16 positions at i: bit j when h[i+j] is the first
// probe and h[i+j+offset] the second.
ORVA_INLINE u32 block_mask(const u8* h, usize i, usize offset, __m128i first, __m128i second) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + offset));
  return static_cast<u32>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
}

ORVA_INLINE bool confirm(const u8* h, usize i, u64 mask, const u8* nd, usize n) {
  while (mask != 0) {
    usize j = static_cast<usize>(__builtin_ctzll(mask));
    if (rest_matches(h + i + j, nd, n)) return true;
    mask &= mask - 1;
  }
  return false;
}

// 1 = found, 0 = not found, -1 = declined.
int probe_search(const u8* h, usize hlen, const u8* nd, usize n) {
  const u8 first = nd[0];
  usize offset = 0;
  for (usize back = 1; back <= 4 && back < n; ++back) {
    if (nd[n - back] != first) {
      offset = n - back;
      break;
    }
  }
  if (offset == 0) return -1;

  if (hlen < n + 15) {
    for (usize i = 0; i + n <= hlen; ++i)
      if (h[i] == first && h[i + offset] == nd[offset] && rest_matches(h + i, nd, n)) return 1;
    return 0;
  }

  const __m128i f = _mm_set1_epi8(static_cast<char>(first));
  const __m128i s = _mm_set1_epi8(static_cast<char>(nd[offset]));
  usize i = 0;
  while (i + n - 1 + 64 < hlen) {
    u64 mask = u64{block_mask(h, i, offset, f, s)} |
               (u64{block_mask(h, i + 16, offset, f, s)} << 16) |
               (u64{block_mask(h, i + 32, offset, f, s)} << 32) |
               (u64{block_mask(h, i + 48, offset, f, s)} << 48);
    if (mask != 0 && confirm(h, i, mask, nd, n)) return 1;
    i += 64;
  }
  while (i + n - 1 + 16 < hlen) {
    u32 mask = block_mask(h, i, offset, f, s);
    if (mask != 0 && confirm(h, i, mask, nd, n)) return 1;
    i += 16;
  }
  // One block aligned to the end covers the last windows exactly.
  const usize last = hlen - n - 15;
  u32 mask = block_mask(h, last, offset, f, s);
  return mask != 0 && confirm(h, last, mask, nd, n) ? 1 : 0;
}

}  // namespace

bool is_contained_in(Str needle, Str haystack) {
  const usize n = needle.len, hlen = haystack.len;
  const u8* nd = reinterpret_cast<const u8*>(needle.ptr);
  const u8* h = reinterpret_cast<const u8*>(haystack.ptr);
  if (n == 0) return true;
  if (n > hlen) return false;
  if (n == hlen) return __builtin_memcmp(nd, h, n) == 0;
  if (n == 1) return slice::memchr::memchr(nd[0], Bytes(h, hlen)).is_some();
  if (n <= PROBE_MAX_NEEDLE) {
    int r = probe_search(h, hlen, nd, n);
    if (r >= 0) return r == 1;
  }
  StrSearcher s = StrSearcher::new_(haystack, needle);
  return s.next_match().is_some();
}

}  // namespace orva::str::pattern

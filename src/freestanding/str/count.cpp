// Counting characters of UTF-8 text. A byte starts a character unless it is
// 0b10xx_xxxx, i.e. unless its signed value is below -64.
#include <immintrin.h>

#include <orva/str/count.hpp>

namespace orva::str::count {

usize char_count_general_case(Bytes bytes) {
  const u8* p = bytes.ptr;
  usize n = bytes.len, count = 0, i = 0;
  // Fixed-size groups let the compiler use vector compares.
  for (; i + 16 <= n; i += 16) {
    usize c = 0;
    for (usize j = 0; j < 16; ++j) c += static_cast<i8>(p[i + j]) >= -64;
    count += c;
  }
  for (; i + 4 <= n; i += 4)
    count += (static_cast<i8>(p[i]) >= -64) + (static_cast<i8>(p[i + 1]) >= -64) +
             (static_cast<i8>(p[i + 2]) >= -64) + (static_cast<i8>(p[i + 3]) >= -64);
  for (; i < n; ++i) count += static_cast<i8>(p[i]) >= -64;
  return count;
}

// 32 bytes per compare: a lane of the compare is all ones (-1) for a byte
// that starts a character, so subtracting compares counts them per byte lane.
// Four compares go into one accumulator per round, so its lanes are summed
// (vpsadbw into four 64-bit lanes) every 63 rounds, before 4 * 64 = 256 could
// wrap them.
usize do_count_chars(Str text) {
  const u8* p = reinterpret_cast<const u8*>(text.ptr);
  const usize len = text.len;
  const __m256i below_lead = _mm256_set1_epi8(-65);
  const __m256i zero = _mm256_setzero_si256();
  __m256i total = zero;
  usize i = 0;
  auto starts = [&](usize at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    return _mm256_cmpgt_epi8(v, below_lead);
  };
  while (i + 128 <= len) {
    usize rounds = (len - i) / 128;
    if (rounds > 63) rounds = 63;
    __m256i acc = zero;
    for (usize r = 0; r < rounds; ++r, i += 128) {
      acc = _mm256_sub_epi8(acc, starts(i));
      acc = _mm256_sub_epi8(acc, starts(i + 32));
      acc = _mm256_sub_epi8(acc, starts(i + 64));
      acc = _mm256_sub_epi8(acc, starts(i + 96));
    }
    total = _mm256_add_epi64(total, _mm256_sad_epu8(acc, zero));
  }
  __m256i acc = zero;
  for (; i + 32 <= len; i += 32) acc = _mm256_sub_epi8(acc, starts(i));
  total = _mm256_add_epi64(total, _mm256_sad_epu8(acc, zero));
  const __m128i pairs =
      _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  const usize vector_count = static_cast<usize>(_mm_cvtsi128_si64(pairs)) +
                             static_cast<usize>(_mm_extract_epi64(pairs, 1));
  return vector_count + char_count_general_case(Bytes(p + i, len - i));
}

}  // namespace orva::str::count

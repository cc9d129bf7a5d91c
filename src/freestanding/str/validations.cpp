// UTF-8 validation. Long inputs go through a 64-byte AVX2 check that only
// answers "all valid so far"; wherever it reports trouble, and for the tail,
// the byte-exact walk below takes over from the last character start it
// knows to be good, so the error position and length always come from one
// place.
#include <immintrin.h>

#include <orva/str/converts.hpp>
#include <orva/str/validations.hpp>
#include <orva/support/unaligned.hpp>

namespace orva::str::validations {

namespace {

constexpr u64 NONASCII_MASK = 0x8080808080808080ull;

ORVA_INLINE Result<void, Utf8Error> fail(usize at, u8 len) {
  return Err{Utf8Error{at, Option<u8>(len)}};
}
ORVA_INLINE Result<void, Utf8Error> incomplete(usize at) { return Err{Utf8Error{at, None}}; }

// The exact walk. `i` must be the start of a character.
Result<void, Utf8Error> validate_from(const u8* v, usize len, usize i) {
  const usize blocks_end = len >= 15 ? len - 15 : 0;
  while (i < len) {
    u8 first = v[i];
    if (first < 0x80) {
      // Alignment is decided only here, at an ASCII byte: the word loads of
      // the block scan then never straddle a cache line.
      if ((reinterpret_cast<usize>(v + i) & 7) == 0) {
        while (i < blocks_end) {
          if (((load_unaligned<u64>(v + i) | load_unaligned<u64>(v + i + 8)) & NONASCII_MASK) != 0)
            break;
          i += 16;
        }
        while (i < len && v[i] < 0x80) ++i;
      } else {
        ++i;
      }
      continue;
    }
    const usize start = i;
    switch (UTF8_CHAR_WIDTH[first]) {
      case 2:
        if (start + 1 >= len) return incomplete(start);
        if (!is_continuation(v[start + 1])) return fail(start, 1);
        i = start + 2;
        break;
      case 3: {
        if (start + 1 >= len) return incomplete(start);
        u8 b = v[start + 1];
        bool ok;
        if (first == 0xE0)
          ok = b >= 0xA0 && b <= 0xBF;
        else if (first == 0xED)
          ok = b >= 0x80 && b <= 0x9F;
        else
          ok = is_continuation(b);
        if (!ok) return fail(start, 1);
        if (start + 2 >= len) return incomplete(start);
        if (!is_continuation(v[start + 2])) return fail(start, 2);
        i = start + 3;
        break;
      }
      case 4: {
        if (start + 1 >= len) return incomplete(start);
        u8 b = v[start + 1];
        bool ok;
        if (first == 0xF0)
          ok = b >= 0x90 && b <= 0xBF;
        else if (first == 0xF4)
          ok = b >= 0x80 && b <= 0x8F;
        else
          ok = is_continuation(b);
        if (!ok) return fail(start, 1);
        if (start + 2 >= len) return incomplete(start);
        if (!is_continuation(v[start + 2])) return fail(start, 2);
        if (start + 3 >= len) return incomplete(start);
        if (!is_continuation(v[start + 3])) return fail(start, 3);
        i = start + 4;
        break;
      }
      default:
        return fail(start, 1);
    }
  }
  return {};
}

// --- the vector check -------------------------------------------------------
//
// Every byte is classified together with the byte before it by three 16-entry
// lookups (high nibble of the previous byte, its low nibble, high nibble of
// this byte); each lookup yields the set of error kinds the pair could be,
// and a pair is bad when all three agree on one kind. Third and fourth bytes
// of a sequence are checked apart: a continuation that follows a continuation
// is an error unless the byte two or three back is a 3- or 4-byte lead.

constexpr u8 TOO_SHORT = 1 << 0;       // lead followed by a non-continuation
constexpr u8 TOO_LONG = 1 << 1;        // ASCII followed by a continuation
constexpr u8 OVERLONG_3 = 1 << 2;      // E0 80..9F
constexpr u8 TOO_LARGE = 1 << 3;       // F4 90..BF, F5..FF 90..BF
constexpr u8 SURROGATE = 1 << 4;       // ED A0..BF
constexpr u8 OVERLONG_2 = 1 << 5;      // C0, C1 as leads
constexpr u8 TOO_LARGE_1000 = 1 << 6;  // F5..FF 80..8F
constexpr u8 OVERLONG_4 = 1 << 6;      // F0 80..8F
constexpr u8 TWO_CONTS = 1 << 7;       // continuation after continuation
constexpr u8 CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

#define ORVA_LUT(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)
#define B(x) static_cast<char>(x)

struct Tables {
  __m256i byte_1_high, byte_1_low, byte_2_high;
};

ORVA_INLINE Tables tables() {
  Tables t;
  t.byte_1_high =
      ORVA_LUT(B(TOO_LONG), B(TOO_LONG), B(TOO_LONG), B(TOO_LONG), B(TOO_LONG), B(TOO_LONG),
               B(TOO_LONG), B(TOO_LONG), B(TWO_CONTS), B(TWO_CONTS), B(TWO_CONTS), B(TWO_CONTS),
               B(TOO_SHORT | OVERLONG_2), B(TOO_SHORT), B(TOO_SHORT | OVERLONG_3 | SURROGATE),
               B(TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4));
  t.byte_1_low = ORVA_LUT(
      B(CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4), B(CARRY | OVERLONG_2), B(CARRY), B(CARRY),
      B(CARRY | TOO_LARGE), B(CARRY | TOO_LARGE | TOO_LARGE_1000),
      B(CARRY | TOO_LARGE | TOO_LARGE_1000), B(CARRY | TOO_LARGE | TOO_LARGE_1000),
      B(CARRY | TOO_LARGE | TOO_LARGE_1000), B(CARRY | TOO_LARGE | TOO_LARGE_1000),
      B(CARRY | TOO_LARGE | TOO_LARGE_1000), B(CARRY | TOO_LARGE | TOO_LARGE_1000),
      B(CARRY | TOO_LARGE | TOO_LARGE_1000), B(CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE),
      B(CARRY | TOO_LARGE | TOO_LARGE_1000), B(CARRY | TOO_LARGE | TOO_LARGE_1000));
  t.byte_2_high =
      ORVA_LUT(B(TOO_SHORT), B(TOO_SHORT), B(TOO_SHORT), B(TOO_SHORT), B(TOO_SHORT), B(TOO_SHORT),
               B(TOO_SHORT), B(TOO_SHORT),
               B(TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4),
               B(TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE),
               B(TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE),
               B(TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE), B(TOO_SHORT),
               B(TOO_SHORT), B(TOO_SHORT), B(TOO_SHORT));
  return t;
}
#undef B
#undef ORVA_LUT

// The 32 bytes ending N bytes before the end of `input`, taking the missing
// ones from the end of `prev`.
template <int N>
ORVA_INLINE __m256i prev_bytes(__m256i input, __m256i prev) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - N);
}

ORVA_INLINE __m256i check_vector(const Tables& t, __m256i input, __m256i prev) {
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  __m256i prev1 = prev_bytes<1>(input, prev);
  __m256i b1h =
      _mm256_shuffle_epi8(t.byte_1_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibble));
  __m256i b1l = _mm256_shuffle_epi8(t.byte_1_low, _mm256_and_si256(prev1, low_nibble));
  __m256i b2h =
      _mm256_shuffle_epi8(t.byte_2_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), low_nibble));
  __m256i special = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
  __m256i prev2 = prev_bytes<2>(input, prev);
  __m256i prev3 = prev_bytes<3>(input, prev);
  __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  __m256i must23 =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must23, special);
}

// Non-zero when the last bytes of `input` start a sequence that needs more.
ORVA_INLINE __m256i incomplete_tail(__m256i input) {
  const __m256i max =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                       static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  return _mm256_subs_epu8(input, max);
}

// The start of the character that contains byte `pos - 1`, or `pos` when
// that byte ends a character; everything before `pos` has passed the vector
// check, so stepping back over at most three continuation bytes finds it.
ORVA_INLINE usize restart_point(const u8* v, usize pos) {
  if (pos == 0) return 0;
  usize q = pos - 1;
  for (int k = 0; k < 3 && q > 0 && is_continuation(v[q]); ++k) --q;
  return q;
}

constexpr usize VECTOR_MIN_LEN = 64;

// Runs the vector check over whole 64-byte blocks and returns a character
// start from which the exact walk must continue (the input end when all of
// it is known good).
usize vector_prefix(const u8* v, usize len) {
  const Tables t = tables();
  __m256i prev = _mm256_setzero_si256();
  __m256i prev_incomplete = _mm256_setzero_si256();
  usize i = 0;
  while (i + 64 <= len) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i + 32));
    __m256i any = _mm256_or_si256(a, b);
    if (_mm256_movemask_epi8(any) == 0) {
      if (!_mm256_testz_si256(prev_incomplete, prev_incomplete)) return restart_point(v, i);
      prev = b;
      i += 64;
      // Inside a run of ASCII: 128 bytes per test until the run ends.
      while (i + 128 <= len) {
        const __m256i* q = reinterpret_cast<const __m256i*>(v + i);
        __m256i o =
            _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(q), _mm256_loadu_si256(q + 1)),
                            _mm256_or_si256(_mm256_loadu_si256(q + 2), _mm256_loadu_si256(q + 3)));
        if (_mm256_movemask_epi8(o) != 0) break;
        prev = _mm256_loadu_si256(q + 3);
        i += 128;
      }
      continue;
    }
    __m256i err = _mm256_or_si256(check_vector(t, a, prev), check_vector(t, b, a));
    if (!_mm256_testz_si256(err, err)) return restart_point(v, i);
    prev = b;
    prev_incomplete = incomplete_tail(b);
    i += 64;
  }
  return restart_point(v, i);
}

}  // namespace

Result<void, Utf8Error> run_utf8_validation(Bytes bytes) {
  const u8* v = bytes.ptr;
  usize len = bytes.len;
  usize i = len >= VECTOR_MIN_LEN ? vector_prefix(v, len) : 0;
  return validate_from(v, len, i);
}

}  // namespace orva::str::validations

namespace orva::str::converts {

Result<Str, Utf8Error> from_utf8(Bytes v) {
  auto r = validations::run_utf8_validation(v);
  if (r.is_err()) return Err{r.error()};
  return Str::from_utf8_unchecked(v);
}

Result<Slice<char>, Utf8Error> from_utf8_mut(Slice<u8> v) {
  auto r = validations::run_utf8_validation(Bytes(v.ptr, v.len));
  if (r.is_err()) return Err{r.error()};
  return Slice<char>(reinterpret_cast<char*>(v.ptr), v.len);
}

}  // namespace orva::str::converts

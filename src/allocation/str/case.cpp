// Case conversion of texts.
#include <immintrin.h>

#include <type_traits>

#include <orva/char/encode.hpp>
#include <orva/str/case.hpp>
#include <orva/str/validations.hpp>
#include <orva/unicode.hpp>

#include "freestanding/unicode/conversions_impl.hpp"
#include "freestanding/unicode/conversions_index.hpp"

namespace orva::str {
namespace {

namespace conv = unicode::unicode_data::conversions;
using str::validations::next_code_point;
using str::validations::next_code_point_reverse;

enum class Kind { Lower, Upper };

// Converts the 16 bytes at src into dst when they are all ASCII; A-Z (or a-z)
// move by 0x20. Returns false, writing nothing, when any byte is not ASCII.
template <Kind K>
ORVA_INLINE bool ascii_block(const u8* src, u8* dst) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  if (_mm_movemask_epi8(v) != 0) return false;
  // Bytes are below 0x80, so signed compares are exact.
  const __m128i lo = _mm_set1_epi8(K == Kind::Lower ? 'A' - 1 : 'a' - 1);
  const __m128i hi = _mm_set1_epi8(K == Kind::Lower ? 'Z' + 1 : 'z' + 1);
  const __m128i in_range = _mm_and_si128(_mm_cmpgt_epi8(v, lo), _mm_cmplt_epi8(v, hi));
  const __m128i flip = _mm_and_si128(in_range, _mm_set1_epi8(0x20));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_xor_si128(v, flip));
  return true;
}

template <Kind K>
ORVA_INLINE u8 ascii_byte(u8 b) {
  if constexpr (K == Kind::Lower)
    return static_cast<u8>(b - 'A') < 26 ? b | 0x20 : b;
  else
    return static_cast<u8>(b - 'a') < 26 ? b & ~0x20 : b;
}

// Appends into a string through a write pointer into its spare capacity;
// the string's length is stored once, at the end (or before it grows).
struct Out {
  string::String* s;
  u8* w;
  u8* end;

  static Out over(string::String& str) {
    u8* base = str.as_mut_ptr();
    return Out{&str, base + str.len(), base + str.capacity()};
  }
  ORVA_NOINLINE void grow(usize need) {
    s->as_mut_vec().set_len(static_cast<usize>(w - s->as_mut_ptr()));
    s->reserve(need);
    *this = over(*s);
  }
  ORVA_INLINE u8* spare(usize need) {
    if (static_cast<usize>(end - w) < need) grow(need);
    return w;
  }
  static usize encode(const conv::CaseResult& r, u8* p) {
    usize n = char_::encode_utf8_raw_unchecked(static_cast<u32>(r.chars[0]), p);
    if (r.chars[1] != 0) {
      n += char_::encode_utf8_raw_unchecked(static_cast<u32>(r.chars[1]), p + n);
      if (r.chars[2] != 0)
        n += char_::encode_utf8_raw_unchecked(static_cast<u32>(r.chars[2]), p + n);
    }
    return n;
  }
  ORVA_INLINE void chars(const conv::CaseResult& r) {
    if (static_cast<usize>(end - w) >= 12) {
      w += encode(r, w);
      return;
    }
    // Near the end of the buffer grow only by what this mapping needs.
    u8 tmp[12];
    const usize n = encode(r, tmp);
    __builtin_memcpy(spare(n), tmp, n);
    w += n;
  }
  ORVA_INLINE void one(char32_t c) {
    w += char_::encode_utf8_raw_unchecked(static_cast<u32>(c), spare(4));
  }
  ORVA_INLINE void byte(u8 b) { *spare(1) = b, ++w; }
  void finish() { s->as_mut_vec().set_len(static_cast<usize>(w - s->as_mut_ptr())); }
};

// Converts s[from..] into out, from the ASCII block phase on.
template <Kind K>
void convert(Str s, usize from, Out& result) {
  Out out = result;
  const u8* bytes = reinterpret_cast<const u8*>(s.ptr);
  usize i = from;
  u8* dst = out.spare(s.len - from);
  while (s.len - i >= 16 && ascii_block<K>(bytes + i, dst)) {
    i += 16;
    dst += 16;
  }
  while (i < s.len && bytes[i] < 0x80) *dst++ = ascii_byte<K>(bytes[i++]);
  out.w = dst;

  const u8* p = bytes + i;
  const u8* end = bytes + s.len;
  std::conditional_t<K == Kind::Lower, conv::impl::LowerCursor, conv::impl::UpperCursor> map;
  const u64(&MAPPED)[32] =
      K == Kind::Lower ? conv::LOWER_MAPPED_BELOW_800 : conv::UPPER_MAPPED_BELOW_800;
  while (p < end) {
    const u8 b0 = *p;
    if (b0 < 0x80) {
      out.byte(ascii_byte<K>(b0));
      ++p;
      continue;
    }
    const usize at = static_cast<usize>(p - bytes);
    if (b0 < 0xE0) {
      // Two-byte characters (Latin, Greek, Cyrillic, ...) mostly map to
      // one two-byte character: decode and encode inline.
      const char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | (p[1] & 0x3F);
      p += 2;
      if (K == Kind::Lower && c == 0x3A3) {
        out.one(map_uppercase_sigma(s, at));
        continue;
      }
      if ((MAPPED[c >> 6] >> (c & 63) & 1) == 0) {
        __builtin_memcpy(out.spare(2), p - 2, 2);
        out.w += 2;
        continue;
      }
      const conv::CaseResult r = map(c);
      if (r.chars[1] == 0 && r.chars[0] - 0x80 < 0x780 &&
          static_cast<usize>(out.end - out.w) >= 2) {
        out.w[0] = static_cast<u8>(0xC0 | (r.chars[0] >> 6));
        out.w[1] = static_cast<u8>(0x80 | (r.chars[0] & 0x3F));
        out.w += 2;
      } else {
        out.chars(r);
      }
      continue;
    }
    out.chars(map(next_code_point(p)));
  }
  result = out;
}

template <Kind K>
string::String convert_all(Str s) {
  string::String r = s.len == 0 ? string::String() : string::String::with_capacity(s.len);
  Out out = Out::over(r);
  convert<K>(s, 0, out);
  out.finish();
  return r;
}

}  // namespace

char32_t map_uppercase_sigma(Str s, usize i) {
  constexpr char32_t SMALL = 0x3C3, FINAL = 0x3C2;
  if (i == 0) return SMALL;
  const u8* bytes = reinterpret_cast<const u8*>(s.ptr);
  // Before: a cased letter, possibly behind case-ignorable characters.
  const u8* p = bytes + i;
  for (;;) {
    if (p == bytes) return SMALL;
    const char32_t c = next_code_point_reverse(p);
    if (unicode::is_case_ignorable(c)) continue;
    if (!unicode::is_cased(c)) return SMALL;
    break;
  }
  // After: no cased letter, possibly behind case-ignorable characters.
  p = bytes + i + 2;
  const u8* end = bytes + s.len;
  while (p < end) {
    const char32_t c = next_code_point(p);
    if (unicode::is_case_ignorable(c)) continue;
    return unicode::is_cased(c) ? SMALL : FINAL;
  }
  return FINAL;
}

string::String to_lowercase(Str s) { return convert_all<Kind::Lower>(s); }
string::String to_uppercase(Str s) { return convert_all<Kind::Upper>(s); }

string::String word_to_titlecase(Str s) {
  string::String r = s.len == 0 ? string::String() : string::String::with_capacity(s.len);
  Out out = Out::over(r);
  const u8* bytes = reinterpret_cast<const u8*>(s.ptr);
  const u8* p = bytes;
  const u8* end = bytes + s.len;
  while (p < end) {
    const u8* start = p;
    const char32_t c = next_code_point(p);
    if (!unicode::is_cased(c)) {
      const usize n = static_cast<usize>(p - start);
      __builtin_memcpy(out.spare(n), start, n);
      out.w += n;
      continue;
    }
    out.chars(conv::to_title(c));
    break;
  }
  if (p < end) convert<Kind::Lower>(s, static_cast<usize>(p - bytes), out);
  out.finish();
  return r;
}

}  // namespace orva::str

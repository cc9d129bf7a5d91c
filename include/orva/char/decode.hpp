// Decoding UTF-16 that may hold unpaired surrogates.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/slice.hpp>

namespace orva::char_::decode {

struct DecodeUtf16Error {
  u16 code;
  constexpr u16 unpaired_surrogate() const { return code; }
  friend constexpr bool operator==(DecodeUtf16Error a, DecodeUtf16Error b) {
    return a.code == b.code;
  }
};
static_assert(sizeof(DecodeUtf16Error) == 2);

// Yields characters, or an error for each unpaired surrogate; the unit after
// a high surrogate that turns out unpaired is kept and decoded next.
struct DecodeUtf16 {
  const u16* cur;
  const u16* end;
  Option<u16> buf;

  Option<Result<char32_t, DecodeUtf16Error>> next() {
    u16 u;
    if (buf) {
      u = buf.take();
    } else {
      if (cur == end) return None;
      u = *cur++;
    }
    if (u < 0xD800 || u > 0xDFFF) return Result<char32_t, DecodeUtf16Error>(char32_t(u));
    if (u >= 0xDC00 || cur == end)
      return Result<char32_t, DecodeUtf16Error>(Err{DecodeUtf16Error{u}});
    u16 u2 = *cur++;
    if (u2 < 0xDC00 || u2 > 0xDFFF) {
      buf = u2;
      return Result<char32_t, DecodeUtf16Error>(Err{DecodeUtf16Error{u}});
    }
    char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(u2) - 0xDC00);
    return Result<char32_t, DecodeUtf16Error>(c);
  }

  // Every character takes one or two units; a buffered unit is one more.
  void size_hint(usize& lower, Option<usize>& upper) const {
    usize n = static_cast<usize>(end - cur) + (buf ? 1 : 0);
    lower = (n + 1) / 2;
    upper = n;
  }
};

inline DecodeUtf16 decode_utf16(Slice<const u16> units) {
  return DecodeUtf16{units.ptr, units.ptr + units.len, None};
}

}  // namespace orva::char_::decode

namespace orva::char_ {
using decode::decode_utf16;
using decode::DecodeUtf16;
using decode::DecodeUtf16Error;
}  // namespace orva::char_

namespace orva::fmt {
// "unpaired surrogate found: {:x}"
template <>
struct Display<char_::DecodeUtf16Error> {
  ORVA_EXPORT static Result fmt(const char_::DecodeUtf16Error& e, Formatter& f);
};
}  // namespace orva::fmt

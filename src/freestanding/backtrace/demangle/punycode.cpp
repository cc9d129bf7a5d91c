#include "punycode.hpp"

#include <string.h>

namespace orva::backtrace::demangle::detail {

namespace {

constexpr u32 kBase = 36;
constexpr u32 kTMin = 1;
constexpr u32 kTMax = 26;
constexpr u32 kSkew = 38;
constexpr u32 kDamp = 700;
constexpr u32 kInitialBias = 72;
constexpr u32 kInitialN = 128;

u32 adapt(u32 delta, u32 numpoints, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / numpoints;
  u32 k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + ((kBase - kTMin + 1) * delta) / (delta + kSkew);
}

bool digit_value(char c, u32& d) {
  if (c >= 'a' && c <= 'z') {
    d = static_cast<u32>(c - 'a');
  } else if (c >= 'A' && c <= 'Z') {
    d = static_cast<u32>(c - 'A');
  } else if (c >= '0' && c <= '9') {
    d = static_cast<u32>(c - '0') + 26;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool punycode_decode(Str basic, Str encoded, char32_t (&out)[kPunycodeMaxChars], usize& len) {
  len = 0;
  for (usize p = 0; p < basic.len; ++p) {
    if (len == kPunycodeMaxChars || static_cast<u8>(basic[p]) >= 0x80) return false;
    out[len++] = static_cast<char32_t>(basic[p]);
  }
  u32 n = kInitialN;
  u32 i = 0;
  u32 bias = kInitialBias;
  usize pos = 0;
  while (pos < encoded.len) {
    const u32 old_i = i;
    u32 w = 1;
    for (u32 k = kBase;; k += kBase) {
      if (pos >= encoded.len) return false;
      u32 digit;
      if (!digit_value(encoded[pos++], digit)) return false;
      u32 step;
      if (__builtin_mul_overflow(digit, w, &step) || __builtin_add_overflow(i, step, &i))
        return false;
      const u32 t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      if (digit < t) break;
      if (__builtin_mul_overflow(w, kBase - t, &w)) return false;
    }
    const u32 count = static_cast<u32>(len) + 1;
    bias = adapt(i - old_i, count, old_i == 0);
    if (__builtin_add_overflow(n, i / count, &n)) return false;
    i %= count;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    if (len == kPunycodeMaxChars) return false;
    memmove(&out[i + 1], &out[i], (len - i) * sizeof(char32_t));
    out[i] = static_cast<char32_t>(n);
    ++len;
    ++i;
  }
  return true;
}

}  // namespace orva::backtrace::demangle::detail

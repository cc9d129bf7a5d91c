/*
 * Rebuilds an identifier from its ASCII characters and a string of digits saying which other
 * characters to insert and where. The ASCII part is copied out first; then each variable-length
 * number read from the digits yields one character and its position, and the tail of the buffer
 * shifts to make room. After each insertion the bias is adapted, which changes how the next number
 * is read, so the numbers must be decoded in order. On failure the output may be partly filled and
 * must not be used.
 */
#include "punycode.hpp"

#include <string.h>

namespace orva::backtrace::demangle::detail {

namespace {

constexpr u32 BASE = 36;
constexpr u32 T_MIN = 1;
constexpr u32 T_MAX = 26;
constexpr u32 SKEW = 38;
constexpr u32 DAMP = 700;
constexpr u32 INITIAL_BIAS = 72;
constexpr u32 INITIAL_N = 128;

u32 adapt(u32 delta, u32 numpoints, bool first) {
  delta = first ? delta / DAMP : delta / 2;
  delta += delta / numpoints;
  u32 k = 0;
  while (delta > ((BASE - T_MIN) * T_MAX) / 2) {
    delta /= BASE - T_MIN;
    k += BASE;
  }
  return k + ((BASE - T_MIN + 1) * delta) / (delta + SKEW);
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

bool punycode_decode(Str basic, Str encoded, char32_t (&out)[PUNYCODE_MAX_CHARS], usize& len) {
  len = 0;
  for (usize p = 0; p < basic.len; ++p) {
    if (len == PUNYCODE_MAX_CHARS || static_cast<u8>(basic[p]) >= 0x80) return false;
    out[len++] = static_cast<char32_t>(basic[p]);
  }
  u32 n = INITIAL_N;
  u32 i = 0;
  u32 bias = INITIAL_BIAS;
  usize pos = 0;
  while (pos < encoded.len) {
    const u32 old_i = i;
    u32 w = 1;
    for (u32 k = BASE;; k += BASE) {
      // Input that ends inside a number is malformed; only the end between two numbers finishes
      // the decoding.
      if (pos >= encoded.len) return false;
      u32 digit;
      if (!digit_value(encoded[pos++], digit)) return false;
      u32 step;
      if (__builtin_mul_overflow(digit, w, &step) || __builtin_add_overflow(i, step, &i))
        return false;
      const u32 t = k <= bias ? T_MIN : (k >= bias + T_MAX ? T_MAX : k - bias);
      if (digit < t) break;
      if (__builtin_mul_overflow(w, BASE - t, &w)) return false;
    }
    const u32 count = static_cast<u32>(len) + 1;
    bias = adapt(i - old_i, count, old_i == 0);
    // One number encodes both results: the quotient by the new length advances the code point, the
    // remainder is the position. For "bcher" and "kva" it is 745; 745 / 6 = 124 gives 128 + 124 =
    // 0xFC, inserted at index 1: "bücher".
    if (__builtin_add_overflow(n, i / count, &n)) return false;
    i %= count;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    if (len == PUNYCODE_MAX_CHARS) return false;
    // `i` is at most `len` after the remainder, and the check above guarantees a free slot for the
    // shifted tail.
    memmove(&out[i + 1], &out[i], (len - i) * sizeof(char32_t));
    out[i] = static_cast<char32_t>(n);
    ++len;
    ++i;
  }
  return true;
}

}  // namespace orva::backtrace::demangle::detail

// The indenting sink of the pretty debug form.
#include <orva/fmt/builders.hpp>
#include <orva/support/unaligned.hpp>

namespace orva::fmt::builders {
namespace {

// Index of the first line feed in [p, p + n), or n. Blocks of 16 bytes and
// more are scanned a word at a time.
usize find_line_feed(const char* p, usize n) {
  usize i = 0;
  if (n >= 16) {
    constexpr u64 ONES = 0x0101010101010101ull;
    constexpr u64 HIGHS = 0x8080808080808080ull;
    constexpr u64 LF = ONES * '\n';
    for (; i + 8 <= n; i += 8) {
      const u64 x = load_unaligned<u64>(p + i) ^ LF;
      if (((x - ONES) & ~x & HIGHS) != 0) break;
    }
  }
  for (; i < n; ++i)
    if (p[i] == '\n') return i;
  return n;
}

}  // namespace

Result PadAdapter::write_str(Str s) {
  usize at = 0;
  while (at < s.len) {
    const usize lf = find_line_feed(s.ptr + at, s.len - at);
    const usize end = lf == s.len - at ? s.len : at + lf + 1;
    if (*on_newline) {
      if (buf.write_str("    ").is_err()) return RESULT_ERR;
    }
    *on_newline = s.ptr[end - 1] == '\n';
    if (buf.write_str(Str(s.ptr + at, end - at)).is_err()) return RESULT_ERR;
    at = end;
  }
  return RESULT_OK;
}

Result PadAdapter::write_char(u32 c) {
  if (*on_newline) {
    if (buf.write_str("    ").is_err()) return RESULT_ERR;
  }
  *on_newline = c == '\n';
  return buf.write_char(c);
}

}  // namespace orva::fmt::builders

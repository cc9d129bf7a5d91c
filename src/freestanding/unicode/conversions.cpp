// Case conversion of one character over the generated range and singles
// tables (conversions_tables.cpp).
#include <orva/unicode/unicode_data.hpp>

#include "freestanding/unicode/conversions_impl.hpp"

namespace orva::unicode::unicode_data::conversions {

// Tries the ranges of c's plane, then its singles; None means c has no mapping there. The tables
// must be sorted, as both searches are binary.
Option<CaseResult> lookup(char32_t c, const CaseTables& tables) {
  const u32 x = static_cast<u32>(c);
  const u32 plane = x >> 16;
  if (plane > 1) return None;
  const u16 low = static_cast<u16>(x);
  const u32 high = plane << 16;

  // Last range whose start is at most low.
  const CaseRanges ranges = tables.ranges[plane];
  usize lo = 0, len = ranges.len;
  // Entries before lo start at or below low, and those from lo + len on start above it.
  while (len > 0) {
    usize half = len / 2;
    if (ranges.ptr[lo + half].start <= low) {
      lo += half + 1;
      len -= half + 1;
    } else {
      len = half;
    }
  }
  if (lo > 0) {
    const CaseRange& r = ranges.ptr[lo - 1];
    const u32 dist = static_cast<u32>(low - r.start);
    // With mode bit 0 set only even distances map: from a start of 0x100 with span 2, 0x102 maps
    // but 0x101 does not.
    if (dist <= r.span && ((r.mode & 1) == 0 || (dist & 1) == 0)) {
      const u16 mapped = static_cast<u16>(low + r.delta);
      return CaseResult{{static_cast<char32_t>(high | mapped), 0, 0}};
    }
  }

  const CaseSingles singles = tables.singles[plane];
  usize a = 0, b = singles.len;
  while (a < b) {
    usize mid = a + (b - a) / 2;
    const CaseSingle& s = singles.ptr[mid];
    if (s.key == low) {
      CaseResult out{{0, 0, 0}};
      // Zero marks an unused slot and must stay 0, without the plane bits.
      for (int i = 0; i < 3; ++i)
        if (s.result[i] != 0) out.chars[i] = static_cast<char32_t>(high | s.result[i]);
      return out;
    }
    if (s.key < low)
      a = mid + 1;
    else
      b = mid;
  }
  return None;
}

CaseResult to_lower(char32_t c) { return impl::to_lower(c); }

CaseResult to_upper(char32_t c) { return impl::to_upper(c); }

CaseResult to_title(char32_t c) {
  if (c <= 0xB4) return CaseResult{{c >= U'a' && c <= U'z' ? c - 0x20 : c, 0, 0}};
  CaseResult r;
  // Title entries take precedence; the upper-case mapping serves characters without one.
  if (impl::title(c, r)) return r;
  return impl::upper(c, r) ? r : CaseResult{{c, 0, 0}};
}

}  // namespace orva::unicode::unicode_data::conversions

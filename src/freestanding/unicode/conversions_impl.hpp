// The case conversion lookup, inline, over the exported tables with their
// sizes known at compile time, so that both binary searches are fixed-depth
// and branch-free. Used by the exported lookups and by the text conversions.
#pragma once

#include <orva/unicode/unicode_data.hpp>

#include "freestanding/unicode/conversions_index.hpp"

namespace orva::unicode::unicode_data::conversions::impl {

// Index of the last entry whose key is at most k, or N when there is none.
template <typename T, usize N, typename Key>
ORVA_INLINE usize last_at_or_below(const T (&a)[N], u16 k, Key key) {
  usize base = 0;
  usize size = N;
  while (size > 1) {
    const usize half = size / 2;
    base = key(a[base + half]) <= k ? base + half : base;
    size -= half;
  }
  return key(a[base]) <= k ? base : N;
}

// The same answer as last_at_or_below, searching only the entries from the
// bucket of k: those between the first entry at or above the bucket's start
// and the first entry of the next bucket.
template <typename T, usize N, typename Key>
ORVA_INLINE usize last_at_or_below_bucketed(const T (&a)[N], const u8 (&buckets)[257], u16 k,
                                            Key key) {
  const usize b = k >> 8;
  usize lo = buckets[b];      // entries before lo start below k's bucket
  usize hi = buckets[b + 1];  // entries from hi start above k
  // Count the entries in [lo, hi) whose key is at most k.
  usize size = hi - lo;
  while (size > 0) {
    const usize half = size / 2;
    const bool below = key(a[lo + half]) <= k;
    lo = below ? lo + half + 1 : lo;
    size = below ? size - half - 1 : half;
  }
  return lo == 0 ? N : lo - 1;
}

template <usize NR>
ORVA_INLINE bool in_ranges(const CaseRange (&ranges)[NR], u16 low, u16& mapped) {
  const usize i = last_at_or_below(ranges, low, [](const CaseRange& r) { return r.start; });
  if (i == NR) return false;
  const CaseRange& r = ranges[i];
  const u32 dist = static_cast<u32>(low - r.start);
  if (dist > r.span || ((r.mode & 1) != 0 && (dist & 1) != 0)) return false;
  mapped = static_cast<u16>(low + r.delta);
  return true;
}

template <usize NS>
ORVA_INLINE bool in_singles(const CaseSingle (&singles)[NS], u16 low, u32 high, CaseResult& out) {
  const usize i = last_at_or_below(singles, low, [](const CaseSingle& s) { return s.key; });
  if (i == NS || singles[i].key != low) return false;
  const CaseSingle& s = singles[i];
  for (int j = 0; j < 3; ++j)
    out.chars[j] = s.result[j] != 0 ? static_cast<char32_t>(high | s.result[j]) : 0;
  return true;
}

// The lower-case mapping of c (U+00C0 or above), or false.
ORVA_INLINE bool lower(char32_t c, CaseResult& out) {
  const u32 x = static_cast<u32>(c);
  const u16 low = static_cast<u16>(x);
  u16 mapped;
  if (x < 0x10000) {
    if (in_ranges(LOWER_RANGES_0, low, mapped)) {
      out = CaseResult{{mapped, 0, 0}};
      return true;
    }
    return in_singles(LOWER_SINGLES_0, low, 0, out);
  }
  if (x < 0x20000 && in_ranges(LOWER_RANGES_1, low, mapped)) {
    out = CaseResult{{0x10000u | mapped, 0, 0}};
    return true;
  }
  return false;
}

// The upper-case mapping of c (above U+00B4), or false.
ORVA_INLINE bool upper(char32_t c, CaseResult& out) {
  const u32 x = static_cast<u32>(c);
  const u16 low = static_cast<u16>(x);
  u16 mapped;
  if (x < 0x10000) {
    if (in_ranges(UPPER_RANGES_0, low, mapped)) {
      out = CaseResult{{mapped, 0, 0}};
      return true;
    }
    return in_singles(UPPER_SINGLES_0, low, 0, out);
  }
  if (x < 0x20000 && in_ranges(UPPER_RANGES_1, low, mapped)) {
    out = CaseResult{{0x10000u | mapped, 0, 0}};
    return true;
  }
  return false;
}

ORVA_INLINE bool title(char32_t c, CaseResult& out) {
  const u32 x = static_cast<u32>(c);
  if (x >= 0x10000) return false;
  const u16 low = static_cast<u16>(x);
  u16 mapped;
  if (in_ranges(TITLE_RANGES_0, low, mapped)) {
    out = CaseResult{{mapped, 0, 0}};
    return true;
  }
  return in_singles(TITLE_SINGLES_0, low, 0, out);
}

ORVA_INLINE CaseResult to_lower(char32_t c) {
  if (c < 0xC0) return CaseResult{{c >= U'A' && c <= U'Z' ? c + 0x20 : c, 0, 0}};
  CaseResult r;
  return lower(c, r) ? r : CaseResult{{c, 0, 0}};
}

ORVA_INLINE CaseResult to_upper(char32_t c) {
  if (c <= 0xB4) return CaseResult{{c >= U'a' && c <= U'z' ? c - 0x20 : c, 0, 0}};
  CaseResult r;
  return upper(c, r) ? r : CaseResult{{c, 0, 0}};
}

// Plane-0 lookups for a run of characters: each binary search also yields
// the interval of code points that would find the same entry, remembered in
// one of sixteen slots chosen by the code point's upper bits (so a text that moves
// between a few scripts keeps one interval per script), and a character
// inside a remembered interval skips the search.
template <usize NR, usize NS>
class PlaneCursor {
 public:
  constexpr PlaneCursor(const CaseRange (&r)[NR], const u8 (&rb)[257], const CaseSingle (&s)[NS],
                        const u8 (&sb)[257])
      : ranges_(r), singles_(s), range_buckets_(rb), single_buckets_(sb) {}

  ORVA_INLINE bool map(u16 low, CaseResult& out) {
    const u32 ri = find(range_slots_[slot_of(low)], low, &PlaneCursor::seek_range);
    if (ri != NR) {
      const CaseRange& r = ranges_[ri];
      const u32 dist = static_cast<u32>(low - r.start);
      if (dist <= r.span && ((r.mode & 1) == 0 || (dist & 1) == 0)) {
        out = CaseResult{{static_cast<u16>(low + r.delta), 0, 0}};
        return true;
      }
    }
    const u32 si = find(single_slots_[slot_of(low)], low, &PlaneCursor::seek_single);
    if (si == NS || singles_[si].key != low) return false;
    const CaseSingle& e = singles_[si];
    out = CaseResult{{e.result[0], e.result[1], e.result[2]}};
    return true;
  }

 private:
  // Latin, Greek, Cyrillic and general punctuation land in distinct slots.
  static constexpr usize slot_of(u16 low) { return ((low >> 8) + (low >> 12)) & 15; }

  struct Interval {
    u32 lo = 1, hi = 0;  // empty: the first character searches
    u32 idx = 0;
  };
  // Four intervals per slot, the most recently used first (a word's letters
  // often lie in several ranges: capital, small, accented).
  static constexpr usize WAYS = 4;
  struct Slot {
    Interval way[WAYS];
  };

  ORVA_INLINE u32 find(Slot& slot, u16 low, void (PlaneCursor::*seek)(Interval&, u16)) {
    if (low >= slot.way[0].lo && low < slot.way[0].hi) return slot.way[0].idx;
    return find_older(slot, low, seek);
  }
  ORVA_NOINLINE u32 find_older(Slot& slot, u16 low, void (PlaneCursor::*seek)(Interval&, u16)) {
    usize hit = WAYS - 1;
    Interval found;
    bool known = false;
    for (usize w = 1; w < WAYS; ++w) {
      if (low >= slot.way[w].lo && low < slot.way[w].hi) {
        hit = w;
        known = true;
        break;
      }
    }
    if (known)
      found = slot.way[hit];
    else
      (this->*seek)(found, low);
    // Move to the front; the least recently used falls out on a miss.
    for (usize w = hit; w > 0; --w) slot.way[w] = slot.way[w - 1];
    slot.way[0] = found;
    return found.idx;
  }

  ORVA_NOINLINE void seek_range(Interval& slot, u16 low) {
    const usize i = last_at_or_below_bucketed(ranges_, range_buckets_, low,
                                              [](const CaseRange& r) { return r.start; });
    slot.idx = static_cast<u32>(i);
    slot.lo = i == NR ? 0 : ranges_[i].start;
    slot.hi = i == NR ? ranges_[0].start : (i + 1 < NR ? ranges_[i + 1].start : 0x10000);
  }
  ORVA_NOINLINE void seek_single(Interval& slot, u16 low) {
    const usize i = last_at_or_below_bucketed(singles_, single_buckets_, low,
                                              [](const CaseSingle& s) { return s.key; });
    slot.idx = static_cast<u32>(i);
    slot.lo = i == NS ? 0 : singles_[i].key;
    slot.hi = i == NS ? singles_[0].key : (i + 1 < NS ? singles_[i + 1].key : 0x10000);
  }

  const CaseRange (&ranges_)[NR];
  const CaseSingle (&singles_)[NS];
  const u8 (&range_buckets_)[257];
  const u8 (&single_buckets_)[257];
  Slot range_slots_[16];
  Slot single_slots_[16];
};

// Full mappings for a run of characters, with the plane-0 cursor.
class LowerCursor {
 public:
  ORVA_INLINE CaseResult operator()(char32_t c) {
    if (c < 0xC0) return CaseResult{{c >= U'A' && c <= U'Z' ? c + 0x20 : c, 0, 0}};
    CaseResult r;
    if (c < 0x10000) return plane0_.map(static_cast<u16>(c), r) ? r : CaseResult{{c, 0, 0}};
    return lower(c, r) ? r : CaseResult{{c, 0, 0}};
  }

 private:
  PlaneCursor<172, 1> plane0_{LOWER_RANGES_0, LOWER_RANGE_BUCKETS_0, LOWER_SINGLES_0,
                              LOWER_SINGLE_BUCKETS_0};
};

class UpperCursor {
 public:
  ORVA_INLINE CaseResult operator()(char32_t c) {
    if (c <= 0xB4) return CaseResult{{c >= U'a' && c <= U'z' ? c - 0x20 : c, 0, 0}};
    CaseResult r;
    if (c < 0x10000) return plane0_.map(static_cast<u16>(c), r) ? r : CaseResult{{c, 0, 0}};
    return upper(c, r) ? r : CaseResult{{c, 0, 0}};
  }

 private:
  PlaneCursor<185, 102> plane0_{UPPER_RANGES_0, UPPER_RANGE_BUCKETS_0, UPPER_SINGLES_0,
                                UPPER_SINGLE_BUCKETS_0};
};

}  // namespace orva::unicode::unicode_data::conversions::impl

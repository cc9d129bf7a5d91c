// Substring search: the Two-Way algorithm of Crochemore and Perrin with a
// 64-bit byte filter, and the empty-needle searcher that matches at every
// character boundary. Linear time, constant space, no allocation.
#include <immintrin.h>

#include <orva/str/pattern.hpp>

namespace orva::str::pattern {

namespace {

constexpr usize NO_MEMORY = TwoWayState::NO_MEMORY;

struct Forward {
  const u8* p;
  u8 operator()(usize i) const { return p[i]; }
};
struct Reversed {
  const u8* p;
  usize n;
  u8 operator()(usize i) const { return p[n - 1 - i]; }
};

struct Suffix {
  usize start;
  usize period;
};

// Start and period of the maximal suffix of x under the byte order, or
// under the reversed order when `reversed_order` is set.
template <typename At>
Suffix maximal_suffix(At x, usize n, bool reversed_order) {
  usize left = 0;    // start of the best suffix so far
  usize right = 1;   // start of the suffix being compared with it
  usize offset = 0;  // how far the two agree
  usize period = 1;  // period of the best suffix
  while (right + offset < n) {
    u8 a = x(right + offset);
    u8 b = x(left + offset);
    if (reversed_order ? a > b : a < b) {
      // The candidate is smaller: everything up to here belongs to one period.
      right += offset + 1;
      offset = 0;
      period = right - left;
    } else if (a == b) {
      if (offset + 1 == period) {
        right += offset + 1;
        offset = 0;
      } else {
        ++offset;
      }
    } else {
      // The candidate is larger: it becomes the best suffix.
      left = right;
      right += 1;
      offset = 0;
      period = 1;
    }
  }
  return Suffix{left, period};
}

ORVA_INLINE bool in_filter(u64 filter, u8 b) { return (filter >> (b & 63)) & 1; }
ORVA_INLINE bool is_continuation(u8 b) { return (b & 0xC0) == 0x80; }

ORVA_INLINE usize utf8_width(u8 lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Window prefilter: the first window start at or after `ws` whose first
// and last bytes are the needle's, 32 starts per step; `hlen` when there is
// none. Skipping windows that cannot match keeps the search exact, and each
// byte is looked at a bounded number of times, so the search stays linear.
// Used only where nothing is remembered about the current window.
usize next_candidate(const u8* h, usize hlen, usize ws, const u8* nd, usize n) {
  const u8 first = nd[0], last = nd[n - 1];
  const __m256i f = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i l = _mm256_set1_epi8(static_cast<char>(last));
  usize p = ws;
  while (p + n - 1 + 32 <= hlen) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + p + n - 1));
    u32 mask = static_cast<u32>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, f), _mm256_cmpeq_epi8(b, l))));
    if (mask != 0) return p + static_cast<usize>(__builtin_ctz(mask));
    p += 32;
  }
  for (; p + n <= hlen; ++p)
    if (h[p] == first && h[p + n - 1] == last) return p;
  return hlen;
}

// The mirror image: the last window end at or before `we` whose window has
// the needle's first and last bytes; 0 when there is none.
usize prev_candidate(const u8* h, usize we, const u8* nd, usize n) {
  const u8 first = nd[0], last = nd[n - 1];
  const __m256i f = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i l = _mm256_set1_epi8(static_cast<char>(last));
  usize e = we;  // window ends e-31 .. e are tested together
  while (e >= n + 31) {
    const usize s = e - n - 31;  // lowest window start of the group
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + s));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + s + n - 1));
    u32 mask = static_cast<u32>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, f), _mm256_cmpeq_epi8(b, l))));
    if (mask != 0) return s + (31 - static_cast<usize>(__builtin_clz(mask))) + n;
    e -= 32;
  }
  for (; e >= n; --e)
    if (h[e - n] == first && h[e - 1] == last) return e;
  return 0;
}

// One forward search. With EARLY_REJECT every shift of the window is
// reported as a reject step; otherwise the search runs on to the next match.
template <bool EARLY_REJECT>
SearchStep two_way_forward(TwoWayState& s, const u8* h, usize hlen, const u8* nd, usize n) {
  const bool exact = s.matched_prefix != NO_MEMORY;
  const usize old = s.window_start;
  for (;;) {
    const usize ws = s.window_start;
    if (ws + n - 1 >= hlen) {
      s.window_start = hlen;
      if (EARLY_REJECT && old != hlen) return SearchStep::reject(old, hlen);
      return SearchStep::done();
    }
    if (!exact || s.matched_prefix == 0) {
      const usize c = next_candidate(h, hlen, ws, nd, n);
      if (c != ws) {
        s.window_start = c;
        if (EARLY_REJECT) return SearchStep::reject(old, c);
        continue;
      }
    }
    if (!in_filter(s.byte_filter, h[ws + n - 1])) {
      // No window that covers this byte can match.
      s.window_start = ws + n;
      if (exact) s.matched_prefix = 0;
      if (EARLY_REJECT) return SearchStep::reject(old, s.window_start);
      continue;
    }
    // Right part, from the split onwards.
    usize i = exact && s.matched_prefix > s.split_pos ? s.matched_prefix : s.split_pos;
    for (; i < n; ++i)
      if (nd[i] != h[ws + i]) break;
    if (i < n) {
      s.window_start = ws + (i - s.split_pos + 1);
      if (exact) s.matched_prefix = 0;
      if (EARLY_REJECT) return SearchStep::reject(old, s.window_start);
      continue;
    }
    // Left part, down from the split.
    const usize low = exact ? s.matched_prefix : 0;
    bool mismatch = false;
    for (usize j = s.split_pos; j > low;) {
      --j;
      if (nd[j] != h[ws + j]) {
        mismatch = true;
        break;
      }
    }
    if (mismatch) {
      s.window_start = ws + s.period;
      if (exact) s.matched_prefix = n - s.period;
      if (EARLY_REJECT) return SearchStep::reject(old, s.window_start);
      continue;
    }
    s.window_start = ws + n;
    if (exact) s.matched_prefix = 0;
    return SearchStep::match(ws, ws + n);
  }
}

// The mirror image, moving `window_end` down.
template <bool EARLY_REJECT>
SearchStep two_way_backward(TwoWayState& s, const u8* h, const u8* nd, usize n) {
  const bool exact = s.matched_suffix != NO_MEMORY;
  const usize old = s.window_end;
  for (;;) {
    const usize we = s.window_end;
    if (we < n) {
      s.window_end = 0;
      if (EARLY_REJECT && old != 0) return SearchStep::reject(0, old);
      return SearchStep::done();
    }
    if (!exact || s.matched_suffix == n) {
      const usize c = prev_candidate(h, we, nd, n);
      if (c != we) {
        s.window_end = c;
        if (EARLY_REJECT) return SearchStep::reject(c, old);
        continue;
      }
    }
    const usize ws = we - n;
    if (!in_filter(s.byte_filter, h[ws])) {
      s.window_end = ws;
      if (exact) s.matched_suffix = n;
      if (EARLY_REJECT) return SearchStep::reject(s.window_end, old);
      continue;
    }
    // Left part, down from the split.
    usize top = exact && s.matched_suffix < s.split_pos_back ? s.matched_suffix : s.split_pos_back;
    bool mismatch = false;
    usize j = top;
    while (j > 0) {
      --j;
      if (nd[j] != h[ws + j]) {
        mismatch = true;
        break;
      }
    }
    if (mismatch) {
      s.window_end = we - (s.split_pos_back - j);
      if (exact) s.matched_suffix = n;
      if (EARLY_REJECT) return SearchStep::reject(s.window_end, old);
      continue;
    }
    // Right part, up from the split.
    const usize limit = exact ? s.matched_suffix : n;
    usize i = s.split_pos_back;
    for (; i < limit; ++i)
      if (nd[i] != h[ws + i]) break;
    if (i < limit) {
      s.window_end = we - s.period;
      if (exact) s.matched_suffix = s.period;
      if (EARLY_REJECT) return SearchStep::reject(s.window_end, old);
      continue;
    }
    s.window_end = ws;
    if (exact) s.matched_suffix = n;
    return SearchStep::match(ws, we);
  }
}

}  // namespace

StrSearcher StrSearcher::new_(Str haystack, Str needle) {
  StrSearcher s;
  s.haystack = haystack;
  s.needle = needle;
  const usize n = needle.len;
  if (n == 0) {
    s.empty_needle = true;
    s.empty = EmptyNeedle{0, haystack.len, true, true, false};
    return s;
  }
  s.empty_needle = false;
  const u8* nd = reinterpret_cast<const u8*>(needle.ptr);
  TwoWayState& t = s.two_way;

  Suffix a = maximal_suffix(Forward{nd}, n, false);
  Suffix b = maximal_suffix(Forward{nd}, n, true);
  Suffix crit = a.start > b.start ? a : b;
  t.split_pos = crit.start;

  if (__builtin_memcmp(nd, nd + crit.period, crit.start) == 0) {
    // The needle has period `crit.period` exactly: shifts by it can keep what
    // is known to match.
    t.period = crit.period;
    Suffix ra = maximal_suffix(Reversed{nd, n}, n, false);
    Suffix rb = maximal_suffix(Reversed{nd, n}, n, true);
    t.split_pos_back = n - (ra.start > rb.start ? ra.start : rb.start);
    t.byte_filter = 0;
    for (usize i = 0; i < t.period; ++i) t.byte_filter |= u64{1} << (nd[i] & 63);
    t.matched_prefix = 0;
    t.matched_suffix = n;
  } else {
    // Long period: a lower bound of it is a safe shift, without memory.
    t.split_pos_back = t.split_pos;
    t.period = (t.split_pos > n - t.split_pos ? t.split_pos : n - t.split_pos) + 1;
    t.byte_filter = 0;
    for (usize i = 0; i < n; ++i) t.byte_filter |= u64{1} << (nd[i] & 63);
    t.matched_prefix = NO_MEMORY;
    t.matched_suffix = NO_MEMORY;
  }
  t.window_start = 0;
  t.window_end = haystack.len;
  return s;
}

SearchStep StrSearcher::next() {
  const u8* h = reinterpret_cast<const u8*>(haystack.ptr);
  const usize hlen = haystack.len;
  if (empty_needle) {
    EmptyNeedle& e = empty;
    if (e.finished) return SearchStep::done();
    const bool is_match = e.emit_match_fw;
    e.emit_match_fw = !e.emit_match_fw;
    const usize pos = e.empty_pos;
    if (is_match) return SearchStep::match(pos, pos);
    if (pos >= e.empty_end) {
      e.finished = true;
      return SearchStep::done();
    }
    e.empty_pos = pos + utf8_width(h[pos]);
    return SearchStep::reject(pos, e.empty_pos);
  }
  TwoWayState& t = two_way;
  if (t.window_start >= hlen) return SearchStep::done();
  SearchStep step =
      two_way_forward<true>(t, h, hlen, reinterpret_cast<const u8*>(needle.ptr), needle.len);
  if (step.kind == SearchStep::Kind::Reject) {
    // Rejects never split a character. No match can start inside one, so the
    // window may skip to the boundary.
    usize b = step.end;
    while (b < hlen && is_continuation(h[b])) ++b;
    if (b > t.window_start) t.window_start = b;
    step.end = b;
  }
  return step;
}

SearchStep StrSearcher::next_back() {
  const u8* h = reinterpret_cast<const u8*>(haystack.ptr);
  if (empty_needle) {
    EmptyNeedle& e = empty;
    if (e.finished) return SearchStep::done();
    const bool is_match = e.emit_match_bw;
    e.emit_match_bw = !e.emit_match_bw;
    const usize end = e.empty_end;
    if (is_match) return SearchStep::match(end, end);
    if (end <= e.empty_pos) {
      e.finished = true;
      return SearchStep::done();
    }
    usize start = end - 1;
    while (start > e.empty_pos && is_continuation(h[start])) --start;
    e.empty_end = start;
    return SearchStep::reject(start, end);
  }
  TwoWayState& t = two_way;
  if (t.window_end == 0) return SearchStep::done();
  SearchStep step =
      two_way_backward<true>(t, h, reinterpret_cast<const u8*>(needle.ptr), needle.len);
  if (step.kind == SearchStep::Kind::Reject) {
    usize a = step.start;
    while (a > 0 && is_continuation(h[a])) --a;
    if (a < t.window_end) t.window_end = a;
    step.start = a;
  }
  return step;
}

Option<Range> StrSearcher::next_match() {
  if (empty_needle) {
    for (;;) {
      SearchStep st = next();
      if (st.kind == SearchStep::Kind::Match) return Range{st.start, st.end};
      if (st.kind == SearchStep::Kind::Done) return None;
    }
  }
  SearchStep st =
      two_way_forward<false>(two_way, reinterpret_cast<const u8*>(haystack.ptr), haystack.len,
                             reinterpret_cast<const u8*>(needle.ptr), needle.len);
  if (st.kind == SearchStep::Kind::Match) return Range{st.start, st.end};
  return None;
}

Option<Range> StrSearcher::next_match_back() {
  if (empty_needle) {
    for (;;) {
      SearchStep st = next_back();
      if (st.kind == SearchStep::Kind::Match) return Range{st.start, st.end};
      if (st.kind == SearchStep::Kind::Done) return None;
    }
  }
  SearchStep st = two_way_backward<false>(two_way, reinterpret_cast<const u8*>(haystack.ptr),
                                          reinterpret_cast<const u8*>(needle.ptr), needle.len);
  if (st.kind == SearchStep::Kind::Match) return Range{st.start, st.end};
  return None;
}

}  // namespace orva::str::pattern

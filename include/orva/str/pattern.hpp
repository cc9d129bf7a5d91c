// Searching UTF-8 text for a character or a substring. Positions are byte
// offsets and always lie on character boundaries.
// Layer: freestanding
#pragma once

#include <orva/char/encode.hpp>
#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::str::pattern {

// A byte range [start, end) of the haystack.
struct Range {
  usize start;
  usize end;
  friend constexpr bool operator==(Range a, Range b) {
    return a.start == b.start && a.end == b.end;
  }
};

// One step of a searcher: the steps of a whole run cover the haystack
// without gaps, matches and rejects in order, then Done.
struct SearchStep {
  enum class Kind : u8 { Match = 0, Reject = 1, Done = 2 };
  Kind kind;
  usize start;
  usize end;

  static constexpr SearchStep match(usize a, usize b) { return {Kind::Match, a, b}; }
  static constexpr SearchStep reject(usize a, usize b) { return {Kind::Reject, a, b}; }
  static constexpr SearchStep done() { return {Kind::Done, 0, 0}; }
  friend constexpr bool operator==(SearchStep a, SearchStep b) {
    return a.kind == b.kind && (a.kind == Kind::Done || (a.start == b.start && a.end == b.end));
  }
};

struct CharSearcher {
  Str haystack;
  // The part still to search is [front, back).
  usize front;
  usize back;
  u32 needle;
  u8 needle_len;       // 1..4
  u8 needle_bytes[4];  // UTF-8 encoding of the needle

  static CharSearcher new_(Str haystack, u32 c) {
    CharSearcher s{haystack, 0, haystack.len, c, 0, {0, 0, 0, 0}};
    s.needle_len = static_cast<u8>(char_::encode_utf8_raw_unchecked(c, s.needle_bytes));
    return s;
  }

  ORVA_EXPORT Option<Range> next_match();
  ORVA_EXPORT Option<Range> next_match_back();
};
static_assert(sizeof(CharSearcher) == 48);

// State of the searcher for an empty needle, which matches at every
// character boundary.
struct EmptyNeedle {
  usize empty_pos;
  usize empty_end;
  bool emit_match_fw;
  bool emit_match_bw;
  bool finished;
};

// Two-Way state (Crochemore and Perrin). `matched_prefix` and
// `matched_suffix` remember how much of the needle is known to match after a
// shift by the period; NO_MEMORY marks a needle whose period is only
// approximated, for which nothing is remembered.
struct TwoWayState {
  static constexpr usize NO_MEMORY = ~usize{0};
  usize split_pos;
  usize split_pos_back;
  usize period;
  u64 byte_filter;  // bit (b % 64) for each byte b that can occur
  usize window_start;
  usize window_end;
  usize matched_prefix;
  usize matched_suffix;
};

struct StrSearcher {
  Str haystack;
  Str needle;
  bool empty_needle;
  union {
    EmptyNeedle empty;
    TwoWayState two_way;
  };

  ORVA_EXPORT static StrSearcher new_(Str haystack, Str needle);
  // Steps from the front; a match never overlaps the previous one.
  ORVA_EXPORT SearchStep next();
  // Steps from the back.
  ORVA_EXPORT SearchStep next_back();
  // The next match, skipping rejects without reporting them.
  ORVA_EXPORT Option<Range> next_match();
  ORVA_EXPORT Option<Range> next_match_back();
};

// Whether `needle` occurs in `haystack`.
ORVA_EXPORT bool is_contained_in(Str needle, Str haystack);

}  // namespace orva::str::pattern

// Splitting at a character. A trailing empty piece (the text ends with the
// separator, or is empty) is dropped unless `allow_trailing_empty`.
#include <orva/str/split.hpp>

namespace orva::str::iter {

namespace {

Str piece(Str h, usize a, usize b) { return Str(h.ptr + a, b - a); }

}  // namespace

Option<Str> SplitInternal::next() {
  if (finished) return None;
  const Str h = matcher.haystack;
  Option<pattern::Range> m = matcher.next_match();
  if (m.is_some()) {
    Str elt = piece(h, start, m->start);
    start = m->end;
    return elt;
  }
  finished = true;
  if (allow_trailing_empty || end > start) return piece(h, start, end);
  return None;
}

Option<Str> SplitInternal::next_back() {
  if (finished) return None;
  const Str h = matcher.haystack;
  if (!allow_trailing_empty) {
    // The last piece counts only when it is not empty; either way it is
    // consumed here and later pieces are all kept.
    allow_trailing_empty = true;
    Option<Str> elt = next_back();
    if (elt.is_some() && elt->len != 0) return elt;
    if (finished) return None;
  }
  Option<pattern::Range> m = matcher.next_match_back();
  if (m.is_some()) {
    Str elt = piece(h, m->end, end);
    end = m->start;
    return elt;
  }
  finished = true;
  return piece(h, start, end);
}

}  // namespace orva::str::iter

// Splitting a text at a character, from either end.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/str/pattern.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::str::iter {

struct SplitInternal {
  usize start;  // the unsplit rest is [start, end)
  usize end;
  pattern::CharSearcher matcher;
  bool allow_trailing_empty;
  bool finished;

  static SplitInternal new_(Str haystack, u32 separator, bool allow_trailing_empty) {
    return SplitInternal{0, haystack.len, pattern::CharSearcher::new_(haystack, separator),
                         allow_trailing_empty, false};
  }

  ORVA_EXPORT Option<Str> next();
  ORVA_EXPORT Option<Str> next_back();
};

}  // namespace orva::str::iter

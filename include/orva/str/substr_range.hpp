// Where a borrowed part of a text sits inside it.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/ops/range.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::str {

// The byte range of `part` in `text` when `part` lies within `text`'s
// memory; None otherwise (equal contents elsewhere do not count).
ORVA_EXPORT Option<ops::Range<usize>> substr_range(Str text, Str part);

}  // namespace orva::str

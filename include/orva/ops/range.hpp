// Range values: `..` and `start..end`. Only the data; iteration and indexing
// live with the code that consumes them.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>

namespace orva::ops {

struct RangeFull {};

template <typename Idx>
struct Range {
  Idx start;
  Idx end;
};
static_assert(sizeof(Range<usize>) == 16);

}  // namespace orva::ops

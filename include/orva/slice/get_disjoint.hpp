// The failure of taking several disjoint mutable elements of a slice.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>

namespace orva::slice {

enum class GetDisjointMutError : u8 { IndexOutOfBounds = 0, OverlappingIndices = 1 };

}  // namespace orva::slice

namespace orva::fmt {

template <>
struct Display<slice::GetDisjointMutError> {
  ORVA_EXPORT static Result fmt(const slice::GetDisjointMutError& e, Formatter& f);
};

}  // namespace orva::fmt

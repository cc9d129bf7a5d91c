// An integer known not to be zero.
// Layer: freestanding
#pragma once

#include <type_traits>

#include <orva/config.hpp>
#include <orva/support/option.hpp>

namespace orva::num::nonzero {

// The zero test is in new_ alone: brace-initialising the aggregate or assigning value skips it, so
// such code must rule out 0 itself.
template <typename T>
struct NonZero {
  // The 128-bit types are named separately because std::is_integral_v may be false for them in
  // strict standard modes.
  static_assert(std::is_integral_v<T> || std::is_same_v<T, u128> || std::is_same_v<T, i128>);
  T value;

  static constexpr Option<NonZero> new_(T v) {
    if (v == 0) return None;
    return NonZero{v};
  }
  constexpr T get() const { return value; }
  friend constexpr bool operator==(NonZero a, NonZero b) { return a.value == b.value; }
};

}  // namespace orva::num::nonzero

namespace orva::num {
using nonzero::NonZero;
}

// A power-of-two alignment.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/option.hpp>

namespace orva::mem::alignment {

struct Alignment {
  usize value;

  static constexpr Option<Alignment> new_(usize align) {
    if (align != 0 && (align & (align - 1)) == 0) return Alignment{align};
    return None;
  }
  constexpr usize as_usize() const { return value; }
  constexpr u32 log2() const { return static_cast<u32>(__builtin_ctzll(value)); }
};
static_assert(sizeof(Alignment) == 8);

}  // namespace orva::mem::alignment

namespace orva::fmt {

// "8 (1 << 3)": the value, then its base-2 logarithm, both in debug form.
template <>
struct Debug<mem::alignment::Alignment> {
  ORVA_EXPORT static Result fmt(const mem::alignment::Alignment& a, Formatter& f);
};

}  // namespace orva::fmt

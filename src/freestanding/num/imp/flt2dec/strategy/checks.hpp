// What every digit generator checks of its input before it starts.
#pragma once

#include <orva/num/imp/flt2dec.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>

namespace orva::num::imp::flt2dec::strategy {

// The shortest mode: a non-zero value with a non-empty rounding interval that
// stays within 64 bits, and room for the longest digit string. Returns the
// interval's upper end, mant + plus.
inline u64 check_shortest_input(const decoder::Decoded& d, MutBytes buf) {
  if (d.mant == 0) panicking::panic("assertion failed: d.mant > 0", ORVA_LOCATION());
  if (d.minus == 0) panicking::panic("assertion failed: d.minus > 0", ORVA_LOCATION());
  if (d.plus == 0) panicking::panic("assertion failed: d.plus > 0", ORVA_LOCATION());
  u64 high;
  if (__builtin_add_overflow(d.mant, d.plus, &high))
    panicking::panic("assertion failed: d.mant.checked_add(d.plus).is_some()", ORVA_LOCATION());
  if (d.mant < d.minus)
    panicking::panic("assertion failed: d.mant.checked_sub(d.minus).is_some()", ORVA_LOCATION());
  if (buf.len < MAX_SIG_DIGITS)
    panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS", ORVA_LOCATION());
  return high;
}

}  // namespace orva::num::imp::flt2dec::strategy

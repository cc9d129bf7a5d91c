// Numbers assembled from parts (sign, digit runs, zero runs, small numbers):
// what the float formatter produces and `Formatter::pad_formatted_parts`
// writes, without building the whole text first.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>

namespace orva::num::imp::fmt {

struct Part {
  enum class Kind : usize { Zeroes = 0, Number = 1, Text = 2 };
  Kind kind;
  union {
    usize zeroes;  // Zeroes: that many '0'
    u16 number;    // Number: decimal, no leading zeros
    Bytes text;    // Text: copied as is
  };

  static constexpr Part make_zeroes(usize n) { return Part{Kind::Zeroes, {.zeroes = n}}; }
  static constexpr Part make_number(u16 v) { return Part{Kind::Number, {.number = v}}; }
  static constexpr Part make_text(Bytes b) { return Part{Kind::Text, {.text = b}}; }

  // Rendered length in bytes.
  ORVA_EXPORT usize len() const;
  // Renders into `out`; None when out is shorter than len().
  ORVA_EXPORT Option<usize> write(MutBytes out) const;
};
static_assert(sizeof(Part) == 24 && alignof(Part) == 8);

struct Formatted {
  Str sign;  // "", "-" or "+"
  Slice<const Part> parts;

  // Sign plus parts, saturating at the largest machine word.
  ORVA_EXPORT usize len() const;
  ORVA_EXPORT Option<usize> write(MutBytes out) const;
};
static_assert(sizeof(Formatted) == 32);

}  // namespace orva::num::imp::fmt

// The padding primitives' slow paths, called directly by the value
// formatters once their own first test has failed.
#pragma once

#include <orva/fmt.hpp>

namespace orva::fmt::detail {

// Formatter::pad_integral past its test for the common call.
ORVA_HIDDEN Result pad_integral_slow(Formatter& fm, bool non_negative, Str prefix, Str digits);

// Formatter::pad_integral: the common call (no width, no sign, no prefix) is
// one write; everything else goes to the slow path.
ORVA_INLINE Result pad_integral(Formatter& f, bool non_negative, Str prefix, Str digits) {
  if (ORVA_LIKELY(
          non_negative && f.options.width == 0 &&
          (f.options.flags & (FormattingOptions::SIGN_PLUS | FormattingOptions::ALTERNATE)) == 0))
    return f.buf.write_str(digits);
  return pad_integral_slow(f, non_negative, prefix, digits);
}

}  // namespace orva::fmt::detail

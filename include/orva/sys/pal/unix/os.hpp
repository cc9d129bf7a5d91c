// Operating-system error texts.
#pragma once

#include <orva/config.hpp>
#include <orva/string.hpp>

namespace orva::sys::pal::unix::os {
// The C library's text for an OS error number (its unknown-error text for
// numbers it does not know), decoded lossily.
ORVA_EXPORT string::String error_string(i32 code);
}  // namespace orva::sys::pal::unix::os

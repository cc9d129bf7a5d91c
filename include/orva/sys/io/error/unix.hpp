// Linux error numbers to error kinds.
#pragma once

#include <orva/config.hpp>
#include <orva/io/error_kind.hpp>

namespace orva::sys::io::error::unix {
// Maps a Linux error number to its kind; anything unlisted is Uncategorized.
ORVA_EXPORT orva::io::ErrorKind decode_error_kind(i32 code);
}  // namespace orva::sys::io::error::unix

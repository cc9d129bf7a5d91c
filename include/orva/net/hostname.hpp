// The machine's host name, as the kernel reports it:
// net::hostname::hostname().
#pragma once

#include <orva/config.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/io/error.hpp>

namespace orva::net::hostname {

// gethostname into a buffer of HOST_NAME_MAX + 1 bytes, grown while the name
// does not fit; a failed allocation is the bare kind OutOfMemory.
ORVA_EXPORT io::Result<ffi::OsString> hostname();

}  // namespace orva::net::hostname

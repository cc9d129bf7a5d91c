// Library-internal side of native threads.
#pragma once

#include <orva/support/str.hpp>

namespace orva::sys::thread::unix {

// Sets the calling thread's kernel name; the kernel keeps the first 15 bytes.
void set_os_name(Str name);

}  // namespace orva::sys::thread::unix

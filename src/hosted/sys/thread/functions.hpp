// The Linux side of the blocking thread functions.
#pragma once

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/num/nonzero.hpp>
#include <orva/time.hpp>

namespace orva::sys::thread::unix {

void sleep(::orva::time::Duration d);
void sleep_until(::orva::time::Instant deadline);
void yield_now();
::orva::io::Result<::orva::num::NonZero<usize>> available_parallelism();

}  // namespace orva::sys::thread::unix

// Cryptographically secure random bytes: the kernel's getrandom, waiting
// for its entropy pool to be initialised if it is not yet (only ever at
// early boot), with /dev/urandom as the fallback.
#pragma once

#include <orva/config.hpp>
#include <orva/support/slice.hpp>
#include <orva/sys/random/linux.hpp>

namespace orva::random {

struct DefaultRandomSource {
  ORVA_EXPORT static void fill_bytes(MutBytes buf);
};

}  // namespace orva::random

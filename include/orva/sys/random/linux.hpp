// Random bytes on Linux: the getrandom system call, with the device files
// as the fallback for kernels or sandboxes without it. Which mechanisms work
// is learned on first failure and kept process-wide; nothing here returns
// an error, a source that cannot work at all is a panic.
#pragma once

#include <orva/config.hpp>
#include <orva/support/slice.hpp>

// GNU dialects predefine `linux` as a macro; the module name must survive
// a program compiled in one.
#pragma push_macro("linux")
#undef linux

namespace orva::sys::random::linux {

inline constexpr unsigned GRND_NONBLOCK_ = 1;
inline constexpr unsigned GRND_INSECURE_ = 4;

// Fills the whole buffer. Insecure requests (hash keys) never wait for the
// kernel's entropy pool; secure ones do, once per process when the
// fallback device is used.
ORVA_EXPORT void getrandom(MutBytes buf, bool insecure);

}  // namespace orva::sys::random::linux

namespace orva::sys::random {

struct RandomKeys {
  u64 k0;
  u64 k1;
};

// 16 insecure bytes: the first 8 are k0, the next 8 k1, in memory order.
ORVA_EXPORT RandomKeys hashmap_random_keys();

}  // namespace orva::sys::random

#pragma pop_macro("linux")

// Keys for hashing that resists crafted collisions. Each thread draws one
// random key pair once (16 bytes from the kernel, never waiting for its
// entropy pool); every new RandomState takes the thread's pair and then
// steps the first key, so states differ without another system call.
// The keys are never printed.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/sys/random/linux.hpp>

namespace orva::hash::random {

// The thread's key pair and whether it was drawn yet. Compiled code reads
// and steps it inline; the zero state means "not drawn".
struct KeysSlot {
  sys::random::RandomKeys keys;
  bool initialized;
};
static_assert(sizeof(KeysSlot) == 24 && offsetof(KeysSlot, initialized) == 16);

namespace new_ {
ORVA_EXPORT extern constinit thread_local KeysSlot KEYS;
// Draws the calling thread's pair into KEYS.
ORVA_EXPORT ORVA_NOINLINE void init_keys();
}  // namespace new_

class RandomState {
 public:
  static RandomState new_() {
    KeysSlot& slot = new_::KEYS;
    if (ORVA_UNLIKELY(!slot.initialized)) new_::init_keys();
    RandomState s(slot.keys.k0, slot.keys.k1);
    slot.keys.k0 += 1;  // wraps
    return s;
  }
  u64 k0() const { return k0_; }
  u64 k1() const { return k1_; }

 private:
  RandomState(u64 k0, u64 k1) : k0_(k0), k1_(k1) {}
  u64 k0_;
  u64 k1_;
};
static_assert(sizeof(RandomState) == 16);

}  // namespace orva::hash::random

namespace orva::hash {
using random::RandomState;
}

namespace orva::fmt {
// `RandomState { .. }`: the keys stay secret.
template <>
struct Debug<hash::random::RandomState> {
  ORVA_EXPORT static Result fmt(const hash::random::RandomState& s, Formatter& f);
};
}  // namespace orva::fmt

/*
 * Keeps one slot of hash keys per thread, with the function that fills it.
 */
#include <orva/fmt/builders.hpp>
#include <orva/hash/random.hpp>

namespace orva::hash::random::new_ {

constinit thread_local KeysSlot KEYS = {{0, 0}, false};

void init_keys() {
  // The flag is set after the keys, so it is never true for a slot still unfilled.
  KEYS.keys = sys::random::hashmap_random_keys();
  KEYS.initialized = true;
}

}  // namespace orva::hash::random::new_

namespace orva::fmt {

Result Debug<hash::random::RandomState>::fmt(const hash::random::RandomState&, Formatter& f) {
  return f.debug_struct("RandomState").finish_non_exhaustive();
}

}  // namespace orva::fmt

/*
 * Holds the out-of-line panic that reports a lazy cell as poisoned.
 */
#include <orva/cell/lazy.hpp>

#include <orva/panicking.hpp>

namespace orva::cell::lazy {

void panic_poisoned() { panicking::panic("LazyCell instance has previously been poisoned", ORVA_LOCATION()); }

}  // namespace orva::cell::lazy

/*
 * Panics with a fixed message for a LazyLock that is poisoned.
 */
#include <orva/sync/lazy_lock.hpp>

#include <orva/panicking.hpp>

namespace orva::sync::lazy_lock {

void panic_poisoned() {
  panicking::panic("LazyLock instance has previously been poisoned", ORVA_LOCATION());
}

}  // namespace orva::sync::lazy_lock

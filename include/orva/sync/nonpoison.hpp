// The non-poisoning locks: the same futex words without a poison flag. A
// panic inside a critical section just releases the lock; nothing remembers
// it. Their try-locks fail with the empty WouldBlock error.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>

namespace orva::sync::nonpoison {

// A non-blocking lock attempt found the lock taken.
struct WouldBlock {};

}  // namespace orva::sync::nonpoison

namespace orva::fmt {
// "try_lock failed because the operation would block"
template <>
struct Display<sync::nonpoison::WouldBlock> {
  ORVA_EXPORT static Result fmt(const sync::nonpoison::WouldBlock& e, Formatter& f);
};
// WouldBlock
template <>
struct Debug<sync::nonpoison::WouldBlock> {
  ORVA_EXPORT static Result fmt(const sync::nonpoison::WouldBlock& e, Formatter& f);
};
}  // namespace orva::fmt

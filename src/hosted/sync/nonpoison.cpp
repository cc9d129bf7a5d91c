/*
 * Gives the would-block error and both condition variable types their text forms. The value passed
 * in is never read, so the output does not depend on a variable's state.
 */
#include <orva/sync/condvar.hpp>
#include <orva/sync/nonpoison.hpp>
#include <orva/sync/nonpoison/condvar.hpp>
#include <orva/sync/poison.hpp>

#include <orva/fmt/builders.hpp>

namespace orva::fmt {

Result Display<sync::nonpoison::WouldBlock>::fmt(const sync::nonpoison::WouldBlock&, Formatter& f) {
  // Uses the message constant of the poison module, so the wording is held in one place.
  return f.write_str(sync::poison::WOULD_BLOCK_DISPLAY);
}

Result Debug<sync::nonpoison::WouldBlock>::fmt(const sync::nonpoison::WouldBlock&, Formatter& f) {
  return f.write_str("WouldBlock");
}

Result Debug<sync::poison::condvar::Condvar>::fmt(const sync::poison::condvar::Condvar&,
                                                  Formatter& f) {
  // Ends the struct as non-exhaustive, which tells the reader that state was left out.
  return f.debug_struct("Condvar").finish_non_exhaustive();
}

Result Debug<sync::nonpoison::condvar::Condvar>::fmt(const sync::nonpoison::condvar::Condvar&,
                                                     Formatter& f) {
  return f.debug_struct("Condvar").finish_non_exhaustive();
}

}  // namespace orva::fmt

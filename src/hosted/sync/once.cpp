/*
 * Debug output for the once types: `Once` shows only its name, while `OnceState` also shows
 * whether it is poisoned.
 */
#include <orva/sync/once.hpp>

#include <orva/fmt/builders.hpp>

namespace orva::fmt {

Result Debug<sync::once::Once>::fmt(const sync::once::Once&, Formatter& f) {
  return f.debug_struct("Once").finish_non_exhaustive();
}

Result Debug<sys::sync::once::futex::OnceState>::fmt(const sys::sync::once::futex::OnceState& s,
                                                     Formatter& f) {
  return f.debug_struct("OnceState").field("poisoned", s.poisoned).finish();
}

}  // namespace orva::fmt

/*
 * Writes the messages of the allocation errors: a fixed text for layout and allocator errors, and
 * for a failed reservation a shared prefix plus a suffix chosen by the error's kind.
 */
#include <orva/alloc.hpp>
#include <orva/raw_vec.hpp>

namespace orva::fmt {

Result Display<collections::TryReserveError>::fmt(const collections::TryReserveError& e,
                                                  Formatter& f) {
  Result r = f.write_str(collections::TRY_RESERVE_ERROR_PREFIX);
  // A failing sink ends the message here, and its error is passed on.
  if (r.is_err()) return r;
  return f.write_str(e.kind == collections::TryReserveError::Kind::CapacityOverflow
                         ? collections::TRY_RESERVE_OVERFLOW_SUFFIX
                         : collections::TRY_RESERVE_ALLOC_SUFFIX);
}

Result Display<alloc::LayoutError>::fmt(const alloc::LayoutError&, Formatter& f) {
  return f.write_str(alloc::LAYOUT_ERROR_DISPLAY);
}

Result Debug<alloc::LayoutError>::fmt(const alloc::LayoutError&, Formatter& f) {
  return f.write_str(alloc::LAYOUT_ERROR_DEBUG);
}

Result Display<alloc::AllocError>::fmt(const alloc::AllocError&, Formatter& f) {
  return f.write_str(alloc::ALLOC_ERROR_DISPLAY);
}

}  // namespace orva::fmt

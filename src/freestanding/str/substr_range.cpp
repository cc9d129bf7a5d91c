#include <orva/str/substr_range.hpp>

namespace orva::str {

// Addresses are compared as integers: `part` may come from anywhere.
Option<ops::Range<usize>> substr_range(Str text, Str part) {
  usize start = reinterpret_cast<usize>(part.ptr) - reinterpret_cast<usize>(text.ptr);
  if (start <= text.len && part.len <= text.len - start)
    return ops::Range<usize>{start, start + part.len};
  return None;
}

}  // namespace orva::str

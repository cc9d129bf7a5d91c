// Character count of UTF-8 text for padding decisions.
#pragma once

#include <orva/str/count.hpp>
#include <orva/support/str.hpp>

namespace orva::fmt::detail {

// Bytes that are not continuation bytes (0x80-0xBF): short texts directly,
// from 32 bytes on with the vector counter.
ORVA_INLINE usize char_count(Str s) {
  if (s.len >= 32) return str::count::do_count_chars(s);
  usize n = 0;
  for (usize i = 0; i < s.len; ++i) n += static_cast<i8>(s.ptr[i]) >= -0x40;
  return n;
}

}  // namespace orva::fmt::detail

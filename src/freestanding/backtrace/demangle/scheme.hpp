// Recognition entry points of the two schemes, shared by the top-level
// recogniser. Each returns false when the text is not a name of its scheme;
// on success it fills the style and the text after the recognised symbol.
#pragma once

#include <orva/backtrace/demangle.hpp>

namespace orva::backtrace::demangle::detail {

bool recognize_legacy(Str text, DemangleStyle& style, Str& rest);
bool recognize_structured(Str text, DemangleStyle& style, Str& rest);
// The first path of a recognised structured name.
fmt::Result print_structured(Str inner, fmt::Formatter& f);

inline bool is_ascii(Str s) {
  for (usize i = 0; i < s.len; ++i)
    if (static_cast<u8>(s.ptr[i]) >= 0x80) return false;
  return true;
}

inline bool starts_with(Str s, Str p) { return s.len >= p.len && s.sub(0, p.len) == p; }

// Writes the decimal text of v, unpadded whatever the formatter's options.
fmt::Result write_decimal(fmt::Formatter& f, u64 v);

}  // namespace orva::backtrace::demangle::detail

/*
 * Forwards each failed index check of a string edit to the matching panic routine, so that the
 * edits themselves hold only a call.
 */
#include <orva/panicking/panic.hpp>

#include "allocation/string/fail.hpp"

namespace orva::string::fail {

void not_char_boundary(Str assertion) { panicking::panic(assertion, ORVA_LOCATION()); }

void range(usize start, usize end, usize len) {
  slice::index::slice_index_fail(start, end, len, ORVA_LOCATION());
}

void slice_from(Str s, usize begin) { str::slice_error_fail(s, begin, s.len, ORVA_LOCATION()); }

}  // namespace orva::string::fail

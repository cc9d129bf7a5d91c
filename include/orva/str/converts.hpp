// Bytes to text: every conversion goes through the validator.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/str/error.hpp>
#include <orva/support/result.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>

namespace orva::str::converts {

ORVA_EXPORT Result<Str, Utf8Error> from_utf8(Bytes v);
// The same check; the text stays writable (the caller must keep it UTF-8).
ORVA_EXPORT Result<Slice<char>, Utf8Error> from_utf8_mut(Slice<u8> v);

}  // namespace orva::str::converts

namespace orva::str {
using converts::from_utf8;
using converts::from_utf8_mut;
}  // namespace orva::str

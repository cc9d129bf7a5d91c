// RFC 3492 decoding of identifiers marked as punycode, into a bounded
// buffer: structured names split the text at its last "_" into the basic
// code points and the encoded deltas.
#pragma once

#include <orva/config.hpp>
#include <orva/support/str.hpp>

namespace orva::backtrace::demangle::detail {

inline constexpr usize PUNYCODE_MAX_CHARS = 128;

// False when the encoding is malformed, names a non-scalar value, or the
// result would exceed PUNYCODE_MAX_CHARS characters.
bool punycode_decode(Str basic, Str encoded, char32_t (&out)[PUNYCODE_MAX_CHARS], usize& len);

}  // namespace orva::backtrace::demangle::detail

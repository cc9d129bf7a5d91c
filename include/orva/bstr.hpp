// Byte strings: bytes that are usually, but not always, UTF-8.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/str.hpp>

namespace orva::bstr {

struct ByteStr {
  Bytes bytes;
};
static_assert(sizeof(ByteStr) == 16);

}  // namespace orva::bstr

namespace orva::fmt {

// Between double quotes: \0, ASCII escapes (\x with lower-case digits for
// other controls), character debug escapes above U+007F, and \xNN for each
// invalid byte.
template <>
struct Debug<bstr::ByteStr> {
  ORVA_EXPORT static Result fmt(const bstr::ByteStr& b, Formatter& f);
};
// Decoded lossily (U+FFFD per invalid sequence) and padded like a text:
// precision counts characters, width pads with the fill, left by default.
template <>
struct Display<bstr::ByteStr> {
  ORVA_EXPORT static Result fmt(const bstr::ByteStr& b, Formatter& f);
};
// A list of the bytes as numbers.
template <>
struct Debug<Bytes> {
  ORVA_EXPORT static Result fmt(const Bytes& b, Formatter& f);
};

}  // namespace orva::fmt

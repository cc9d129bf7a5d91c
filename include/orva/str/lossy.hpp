// Splitting arbitrary bytes into runs of valid text and the invalid sequences
// between them: the basis of every lossy conversion.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::str::lossy {

struct Utf8Chunk {
  Str valid;
  Bytes invalid;  // 0 to 3 bytes: one maximal invalid prefix of a sequence

  friend bool operator==(const Utf8Chunk& a, const Utf8Chunk& b) {
    return a.valid == b.valid && a.invalid.len == b.invalid.len &&
           __builtin_memcmp(a.invalid.ptr, b.invalid.ptr, a.invalid.len) == 0;
  }
};
static_assert(sizeof(Utf8Chunk) == 32);

struct Utf8Chunks {
  Bytes source;

  explicit Utf8Chunks(Bytes b) : source(b) {}
  ORVA_EXPORT Option<Utf8Chunk> next();
};
static_assert(sizeof(Utf8Chunks) == 16);

}  // namespace orva::str::lossy

namespace orva::str {
using lossy::Utf8Chunk;
using lossy::Utf8Chunks;
}  // namespace orva::str

// A seek request: a position counted from the start, the end, or the
// current position of a stream.
// Layer: freestanding
#pragma once

#include <orva/config.hpp>

namespace orva::io {

struct SeekFrom {
  enum class Kind : u8 { Start = 0, End = 1, Current = 2 };
  Kind kind;
  // Start: an unsigned offset; End and Current: a signed one (stored as its
  // two's-complement bits).
  u64 offset;

  static constexpr SeekFrom Start(u64 n) { return SeekFrom{Kind::Start, n}; }
  static constexpr SeekFrom End(i64 n) { return SeekFrom{Kind::End, static_cast<u64>(n)}; }
  static constexpr SeekFrom Current(i64 n) { return SeekFrom{Kind::Current, static_cast<u64>(n)}; }
  constexpr i64 signed_offset() const { return static_cast<i64>(offset); }
};
static_assert(sizeof(SeekFrom) == 16);

}  // namespace orva::io

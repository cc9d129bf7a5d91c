// A DEFLATE decoder (stored, fixed and dynamic blocks) into a caller-sized
// buffer, and the zlib wrapper around it. Every read of the input and every
// write of the output is bounds-checked: a corrupt or hostile stream ends in
// an error status, never outside either buffer, and always in time bounded
// by the sizes of the two buffers.
#pragma once

#include <orva/config.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>

namespace orva::backtrace::symbolize::inflate {

enum class Status : u8 {
  Done,        // the final block ended
  Truncated,   // the input ended inside the stream
  Invalid,     // a malformed header, code or distance
  OutputFull,  // the stream holds more than the output buffer
};

struct Outcome {
  Status status;
  usize in_consumed;  // whole bytes of input the stream occupied (valid when Done)
  usize out_written;
};

// Inflates one raw DEFLATE stream (no preset dictionary) into `out`.
Outcome inflate_raw(Bytes in, MutBytes out);

// Adler-32 of `data`, continuing from `adler` (1 for a fresh sum).
u32 adler32(u32 adler, Bytes data);

// A zlib stream (RFC 1950: header without preset dictionary, DEFLATE data,
// big-endian Adler-32) that fills `out` exactly and uses all of `in`.
bool decompress_zlib(Bytes in, MutBytes out);

// The most output a DEFLATE stream of `in_len` bytes can produce: one
// maximal match per two bits. Declared sizes beyond it can never be met.
constexpr u64 max_inflated_size(u64 in_len) {
  return in_len > (~u64{0} - 1024) / 1032 ? ~u64{0} : in_len * 1032 + 1024;
}

}  // namespace orva::backtrace::symbolize::inflate

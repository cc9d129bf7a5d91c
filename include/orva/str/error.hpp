// The error of a failed UTF-8 check: how much of the input was good, and how
// long the bad sequence is (absent when the input stops inside a sequence).
// Layer: freestanding
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/support/option.hpp>

namespace orva::str::error {

struct Utf8Error {
  usize valid_prefix_len;
  Option<u8> invalid_len;

  // Bytes before the error; all of them are valid UTF-8.
  constexpr usize valid_up_to() const { return valid_prefix_len; }
  // 1 to 3, or None when more input could still complete the sequence.
  constexpr Option<u8> error_len() const { return invalid_len; }

  friend constexpr bool operator==(const Utf8Error& a, const Utf8Error& b) {
    return a.valid_prefix_len == b.valid_prefix_len && a.invalid_len == b.invalid_len;
  }
};
static_assert(sizeof(Utf8Error) == 16 && alignof(Utf8Error) == 8);
static_assert(offsetof(Utf8Error, valid_prefix_len) == 0 && offsetof(Utf8Error, invalid_len) == 8);

}  // namespace orva::str::error

namespace orva::str {
using error::Utf8Error;
}

namespace orva::fmt {
// "invalid utf-8 sequence of {n} bytes from index {i}" or "incomplete utf-8
// byte sequence from index {i}".
template <>
struct Display<str::Utf8Error> {
  ORVA_EXPORT static Result fmt(const str::Utf8Error& e, Formatter& f);
};
}  // namespace orva::fmt

namespace orva::str::error {
// A text that is neither "true" nor "false".
struct ParseBoolError {
  friend constexpr bool operator==(ParseBoolError, ParseBoolError) { return true; }
};
}  // namespace orva::str::error

namespace orva::str {
using error::ParseBoolError;
}

namespace orva::fmt {
// "provided string was not `true` or `false`", padded.
template <>
struct Display<str::ParseBoolError> {
  ORVA_EXPORT static Result fmt(const str::ParseBoolError& e, Formatter& f);
};
}  // namespace orva::fmt

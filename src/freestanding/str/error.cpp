/*
 * Words a UTF-8 error as an invalid sequence when its length is known, otherwise as one left
 * incomplete.
 */
#include <orva/fmt/args.hpp>
#include <orva/str/error.hpp>

namespace orva::fmt {

Result Display<str::Utf8Error>::fmt(const str::Utf8Error& e, Formatter& f) {
  if (e.invalid_len)
    return f.write_fmt(format_args<"invalid utf-8 sequence of {} bytes from index {}">(
        *e.invalid_len, e.valid_prefix_len));
  return f.write_fmt(
      format_args<"incomplete utf-8 byte sequence from index {}">(e.valid_prefix_len));
}

}  // namespace orva::fmt

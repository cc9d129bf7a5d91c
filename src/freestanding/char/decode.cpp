/*
 * Renders a UTF-16 decoding error, showing the stored code in lowercase hex.
 */
#include <orva/char/decode.hpp>
#include <orva/fmt/args.hpp>

namespace orva::fmt {

Result Display<char_::DecodeUtf16Error>::fmt(const char_::DecodeUtf16Error& e, Formatter& f) {
  return f.write_fmt(format_args<"unpaired surrogate found: {:x}">(e.code));
}

}  // namespace orva::fmt

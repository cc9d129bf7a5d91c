// The ASCII escape of byte slices: from both ends and as text.
#include <orva/fmt/builders.hpp>
#include <orva/slice/escape_ascii.hpp>

#include <gtest/gtest.h>

#include <string>

#include "support/render.hpp"

namespace {

using namespace orva;
using orva_test::show;

// Checks the slice escape iterator against the single-byte escapes joined in order, for all 256
// byte values. Reading forwards, reading backwards and formatting must give the same text, and a
// partly read iterator must format only what is left.
TEST(EscapeAscii, EveryByteFromBothEnds) {
  std::string all, want;
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
    ascii::EscapeDefault e = ascii::escape_default(static_cast<u8>(b));
    want += std::string(e.as_str());
  }
  Bytes bytes(all.data(), all.size());
  std::string fwd, bwd;
  slice::ascii::EscapeAscii it = slice::ascii::escape_ascii(bytes);
  while (Option<char32_t> c = it.next()) fwd += static_cast<char>(*c);
  it = slice::ascii::escape_ascii(bytes);
  while (Option<char32_t> c = it.next_back()) bwd.insert(bwd.begin(), static_cast<char>(*c));
  EXPECT_EQ(fwd, want);
  EXPECT_EQ(bwd, want);
  EXPECT_EQ(show<"{}">(slice::ascii::escape_ascii(bytes)), want);
}

TEST(EscapeAscii, DisplayOfAPartlyConsumedEscape) {
  const char text[] = "\tab\xff";
  // Length 4 leaves out the literal's terminating zero. The full escape would be \tab\xff, and
  // taking one character from each end splits the escapes of the first and last byte.
  slice::ascii::EscapeAscii it = slice::ascii::escape_ascii(Bytes(text, 4));
  it.next();       // '\\' of \t
  it.next_back();  // 'f' of \xff
  EXPECT_EQ(show<"{}">(it), "tab\\xf");
  EXPECT_EQ(show<"{:?}">(it), "EscapeAscii { .. }");
  EXPECT_EQ(show<"{}">(ascii::escape_default('"')), "\\\"");
  EXPECT_EQ(show<"{:?}">(ascii::escape_default('a')), "EscapeDefault { .. }");
}

}  // namespace

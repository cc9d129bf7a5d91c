// Display texts of the UTF-8 error, from real validation failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/fmt/args.hpp>
#include <orva/str/converts.hpp>
#include <orva/string.hpp>

namespace {

using orva::u8;

// Formats the error into a String and copies the bytes out by pointer and length. With padded set,
// the format asks for right alignment in 60 columns between brackets, so any padding would appear
// as spaces after the opening bracket.
std::string show(const orva::str::Utf8Error& e, bool padded = false) {
  orva::String s;
  auto r = padded ? orva::fmt::write(s.as_write(), orva::fmt::format_args<"[{:>60}]">(e))
                  : orva::fmt::write(s.as_write(), orva::fmt::format_args<"{}">(e));
  EXPECT_TRUE(r.is_ok());
  return std::string(s.as_str().ptr, s.len());
}

// The input must be invalid UTF-8: EXPECT_TRUE records a failure but does not stop, and error() is
// read regardless.
orva::str::Utf8Error fail(std::vector<u8> v) {
  auto r = orva::str::from_utf8(orva::Bytes(v));
  EXPECT_TRUE(r.is_err());
  return r.error();
}

TEST(Utf8ErrorDisplay, TextsWithLengthAndPosition) {
  // 0xE2 opens a three-byte character and 0x82 continues it, but 0x41 cannot, so two bytes are
  // invalid after three good ones.
  EXPECT_EQ(show(fail({0x61, 0x62, 0x63, 0xE2, 0x82, 0x41})),
            "invalid utf-8 sequence of 2 bytes from index 3");
  EXPECT_EQ(show(fail({0xC0, 0x80})), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(show(fail({'x', 0xF0, 0x9F, 0x98, 'y'})),
            "invalid utf-8 sequence of 3 bytes from index 1");
  // Here the input ends before the character does, so the text gives no length.
  EXPECT_EQ(show(fail({0xE2, 0x82})), "incomplete utf-8 byte sequence from index 0");
  std::vector<u8> long_one(1234, 'a');
  long_one.push_back(0xF4);
  EXPECT_EQ(show(fail(long_one)), "incomplete utf-8 byte sequence from index 1234");
  // The texts with numbers are written, not padded.
  EXPECT_EQ(show(fail({0xFF}), true), "[invalid utf-8 sequence of 1 bytes from index 0]");
}

}  // namespace

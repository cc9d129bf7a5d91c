// The string as a text sink and the display forms of strings and errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <orva/borrow.hpp>
#include <orva/fmt/args.hpp>
#include <orva/string.hpp>

namespace {

using orva::Str;
using orva::String;

std::string std_of(const String& s) { return std::string(s.as_str().ptr, s.len()); }

TEST(StringSink, AppendsTextCharactersAndRequests) {
  String s = String::from("n=");
  // w appends to s itself, so s must outlive it.
  orva::fmt::Write w = s.as_write();
  EXPECT_TRUE(w.write_str("x").is_ok());
  EXPECT_TRUE(w.write_char(0xE9).is_ok());
  EXPECT_TRUE(w.write_char(0x1F600).is_ok());
  // The width 5 puts three blanks before "ab", and the # adds the 0x prefix to 255 in hexadecimal.
  EXPECT_TRUE(w.write_fmt(orva::fmt::format_args<" {} {:>5}|{:#x}">(42, "ab", 255u)).is_ok());
  EXPECT_EQ(std_of(s), "n=x\xC3\xA9\xF0\x9F\x98\x80 42    ab|0xff");
  EXPECT_TRUE(s.write_str("!").is_ok());
  EXPECT_TRUE(s.write_char('?').is_ok());
  EXPECT_TRUE(s.write_fmt(orva::fmt::format_args<"{}">(-7)).is_ok());
  // The earlier text is already checked, so only the last four bytes are compared: one each for
  // the two characters and two for -7.
  EXPECT_EQ(std_of(s).substr(std_of(s).size() - 4), "!?-7");

  // A long request grows the string as it goes; glibc renders the oracle.
  String big;
  // The largest value, 999 * 7919 = 7911081, has seven digits, so each entry is eight padded
  // digits and a comma, 9000 bytes in all.
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(big.write_fmt(orva::fmt::format_args<"{:08},">(i * 7919)).is_ok());
  std::string want;
  char buf[32];
  for (int i = 0; i < 1000; ++i) {
    snprintf(buf, sizeof buf, "%08d,", i * 7919);
    want += buf;
  }
  EXPECT_EQ(std_of(big), want);
}

TEST(StringDisplay, StringsAndConversionErrors) {
  // Renders one value plain, filled with dashes to width 8, and cut to two characters. Width and
  // precision count characters, not bytes: "h\xC3\xA9llo" is six bytes but five characters, so it
  // gets three dashes, and the cut keeps both bytes of the second character.
  auto show = [](auto const& v) {
    String s;
    EXPECT_TRUE(
        orva::fmt::write(s.as_write(), orva::fmt::format_args<"{}|{:-<8}|{:.2}">(v, v, v)).is_ok());
    return std_of(s);
  };
  EXPECT_EQ(show(String::from("h\xC3\xA9llo")), "h\xC3\xA9llo|h\xC3\xA9llo---|h\xC3\xA9");
  EXPECT_EQ(show(orva::borrow::Cow<Str>::borrowed("cow")), "cow|cow-----|co");
  const orva::u16 lone[] = {0xDE00};
  auto e16 = String::from_utf16(orva::Slice<const orva::u16>(lone, 1));
  ASSERT_TRUE(e16.is_err());
  String s16;
  ASSERT_TRUE(orva::fmt::write(s16.as_write(), orva::fmt::format_args<"{}">(e16.error())).is_ok());
  EXPECT_EQ(std_of(s16), "invalid utf-16: lone surrogate found");
  const orva::u8 three[] = {0x61, 0x00, 0x62};
  auto odd = String::from_utf16le(orva::Bytes(three, 3));
  ASSERT_TRUE(odd.is_err());
  String so;
  // The message is 35 characters long, so right alignment in 40 puts five blanks in front: the
  // width applies to the message as a whole.
  ASSERT_TRUE(
      orva::fmt::write(so.as_write(), orva::fmt::format_args<"[{:>40}]">(odd.error())).is_ok());
  EXPECT_EQ(std_of(so), "[     invalid utf-16: odd number of bytes]");
  // E2 82 starts a three-byte character that 0x41 cuts short, after three valid bytes; hence 2
  // bytes from index 3.
  const orva::u8 bad[] = {'a', 'b', 'c', 0xE2, 0x82, 0x41};
  auto e8 =
      String::from_utf8(orva::vec::Vec<orva::u8>::from_slice(orva::Slice<const orva::u8>(bad, 6)));
  ASSERT_TRUE(e8.is_err());
  String s8;
  ASSERT_TRUE(orva::fmt::write(s8.as_write(), orva::fmt::format_args<"{}">(e8.error())).is_ok());
  EXPECT_EQ(std_of(s8), "invalid utf-8 sequence of 2 bytes from index 3");
}

TEST(StringDebug, QuotedTextAndTupleForms) {
  auto dbg = [](auto const& v) {
    String s;
    EXPECT_TRUE(orva::fmt::write(s.as_write(), orva::fmt::format_args<"{:?}">(v)).is_ok());
    return std_of(s);
  };
  EXPECT_EQ(dbg(String::from("say \"hi\"\n")), "\"say \\\"hi\\\"\\n\"");
  EXPECT_EQ(dbg(orva::borrow::Cow<Str>::borrowed("tab\t")), "\"tab\\t\"");
  String d = String::from("abcdef");
  {
    // The range covers "bcde"; next takes the "b", and the debug form shows only what is still to
    // come.
    auto dr = d.drain(1, 5);
    (void)dr.next();
    EXPECT_EQ(dbg(dr), "Drain(\"cde\")");
  }
  auto ic = String::from("xyz").into_chars();
  (void)ic.next_back();
  EXPECT_EQ(dbg(ic), "IntoChars(\"xy\")");
  String p;
  // The # form puts the content on its own line, indented by four blanks and followed by a comma.
  ASSERT_TRUE(orva::fmt::write(p.as_write(), orva::fmt::format_args<"{:#?}">(ic)).is_ok());
  EXPECT_EQ(std_of(p), "IntoChars(\n    \"xy\",\n)");
}

}  // namespace

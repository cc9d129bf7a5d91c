// Character encoding against the C library's own converters.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cuchar>
#include <iconv.h>
#include <locale.h>
#include <sys/wait.h>

#include <orva/char/encode.hpp>

#include "support/child.hpp"
#include "support/panic_report.hpp"

namespace {

using orva::u16;
using orva::u8;

// Compares the encoders with the C library over every scalar value, checking bytes, returned
// length and the separate length functions together. Surrogates are left out of those sweeps and
// get their own test. Buffers that are too small must panic, so those calls run in child
// processes.
bool is_scalar(uint32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

TEST(CharEncode, Utf8MatchesTheCLibraryForEveryScalarValue) {
  // c32rtomb writes in the encoding of the current locale, so UTF-8 has to be selected first.
  // uselocale changes it for the calling thread only.
  locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  ASSERT_NE(loc, nullptr);
  locale_t old = uselocale(loc);
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_scalar(c)) continue;
    char want[8];
    std::mbstate_t st{};
    size_t n = std::c32rtomb(want, char32_t(c), &st);
    u8 got[4];
    auto out = orva::char_::encode_utf8_raw(c, orva::Slice<u8>(got, 4));
    if (out.len != n || std::memcmp(got, want, n) != 0 || orva::char_::len_utf8(c) != n) {
      // FAIL returns from the test at once, so the old locale must be restored and the new one
      // freed before it.
      uselocale(old);
      freelocale(loc);
      FAIL() << "U+" << std::hex << c;
    }
  }
  uselocale(old);
  freelocale(loc);
}

TEST(CharEncode, Utf16MatchesIconvForEveryScalarValue) {
  // Naming the byte order keeps iconv from writing a byte order mark, which would count as an
  // extra unit. Passing a uint32_t and reading u16 back relies on a little-endian host.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-32LE");
  ASSERT_NE(cd, (iconv_t)-1);
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_scalar(c)) continue;
    uint32_t in = c;
    u16 want[2];
    char* ip = reinterpret_cast<char*>(&in);
    char* op = reinterpret_cast<char*>(want);
    size_t il = 4, ol = 4;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
    // iconv lowers `ol` by the bytes it wrote: a surrogate pair leaves 0 and gives 2 units, a
    // single unit leaves 2 and gives 1.
    size_t n = (4 - ol) / 2;
    u16 got[2];
    auto out = orva::char_::encode_utf16_raw(c, orva::Slice<u16>(got, 2));
    if (out.len != n || std::memcmp(got, want, n * 2) != 0 || orva::char_::len_utf16(c) != n) {
      iconv_close(cd);
      FAIL() << "U+" << std::hex << c;
    }
  }
  iconv_close(cd);
}

TEST(CharEncode, SurrogateCodePointsEncodeAsGeneralisedUtf8) {
  u8 b[4];
  // The raw encoder does not refuse surrogates: 0xD800 splits into 1101, 100000 and 000000, giving
  // ED A0 80.
  auto out = orva::char_::encode_utf8_raw(0xD800, orva::Slice<u8>(b, 4));
  ASSERT_EQ(out.len, 3u);
  EXPECT_EQ(b[0], 0xED);
  EXPECT_EQ(b[1], 0xA0);
  EXPECT_EQ(b[2], 0x80);
}

struct TooSmall {
  bool utf16;
  uint32_t code;
  size_t room;
  const char* message;
};

TEST(CharEncode, TooSmallBufferPanics) {
  // `room` is the length claimed for the slice, not that of the array behind it. U+1F600 needs
  // four bytes and is offered three.
  const TooSmall cases[] = {
      {false, 0xE9, 1, "encode_utf8: need 2 bytes to encode U+00E9 but buffer has just 1"},
      {false, 0x1F600, 3, "encode_utf8: need 4 bytes to encode U+1F600 but buffer has just 3"},
      {false, 0x41, 0, "encode_utf8: need 1 bytes to encode U+0041 but buffer has just 0"},
      {true, 0x1F600, 1, "encode_utf16: need 2 units to encode U+1F600 but buffer has just 1"},
      {true, 0x20AC, 0, "encode_utf16: need 1 units to encode U+20AC but buffer has just 0"},
  };
  for (const auto& c : cases) {
    auto r = orva_test::run_in_child([&] {
      u8 b8[4];
      u16 b16[2];
      if (c.utf16)
        orva::char_::encode_utf16_raw(c.code, orva::Slice<u16>(b16, c.room));
      else
        orva::char_::encode_utf8_raw(c.code, orva::Slice<u8>(b8, c.room));
    });
    EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
    auto report = orva_test::parse_panic_report(r.err);
    // The report must be complete as well as carry the right message.
    EXPECT_TRUE(report.whole) << orva_test::describe(r);
    EXPECT_EQ(report.message, c.message) << orva_test::describe(r);
  }
}

}  // namespace

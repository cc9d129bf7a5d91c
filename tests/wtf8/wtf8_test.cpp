// WTF-8 buffers: decoding ill-formed UTF-16, conversions to strings, display
// and slicing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/fmt/args.hpp>
#include <orva/wtf8.hpp>

#include "support/child.hpp"
#include "support/panic_report.hpp"

namespace {

using orva::u16;
using orva::u8;
using orva::wtf8::Wtf8Buf;

// Passes the length explicitly, so a zero byte would not cut the result short, and compares raw
// bytes because the buffer need not be valid UTF-8.
std::string bytes_of(const Wtf8Buf& b) {
  return std::string(reinterpret_cast<const char*>(b.bytes.data()), b.len());
}
std::string std_of(const orva::String& s) { return std::string(s.as_str().ptr, s.len()); }

Wtf8Buf wide(std::vector<u16> v) {
  return Wtf8Buf::from_wide(orva::Slice<const u16>(v.data(), v.size()));
}

TEST(Wtf8Buf, FromWideKeepsUnpairedSurrogates) {
  struct Case {
    std::vector<u16> in;
    std::string bytes;
    bool known_utf8;
  };
  // A high surrogate followed by a low one joins into one four-byte character: D83D DE00 gives
  // U+1F600. One without a partner becomes three bytes starting with ED and clears known_utf8. In
  // D83D D83D DE00 the first unit stays alone and the second pairs. D7FF and E000 sit just outside
  // the surrogate range, so the flag stays set. The literal before "b" is split because b would
  // otherwise be read as part of the hex escape.
  const std::vector<Case> cases = {
      {{}, "", true},
      {{0x61, 0xE9, 0xD83D, 0xDE00}, "a\xC3\xA9\xF0\x9F\x98\x80", true},
      {{0xD800}, "\xED\xA0\x80", false},
      {{0x61, 0xDFFF, 0x62},
       "a\xED\xBF\xBF"
       "b",
       false},
      {{0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80", false},
      {{0xD7FF, 0xE000}, "\xED\x9F\xBF\xEE\x80\x80", true},
  };
  for (const auto& c : cases) {
    Wtf8Buf b = wide(c.in);
    EXPECT_EQ(bytes_of(b), c.bytes);
    EXPECT_EQ(b.known_utf8, c.known_utf8);
    EXPECT_GE(b.capacity(), c.in.size());
  }
}

TEST(Wtf8Buf, IntoStringAndLossyConversions) {
  {
    auto r = std::move(wide({0x61, 0xD83D, 0xDE00})).into_string();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(std_of(r.value()), "a\xF0\x9F\x98\x80");
  }
  {
    // Not known to be UTF-8, yet without surrogates: still a string.
    Wtf8Buf b = Wtf8Buf::from_str("plain");
    // With the flag cleared, success has to come from looking at the bytes themselves.
    b.known_utf8 = false;
    auto r = std::move(b).into_string();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(std_of(r.value()), "plain");
  }
  {
    Wtf8Buf b = wide({0x61, 0xDC00});
    // Taken before the move, so the error value can be shown to hold the same allocation.
    const u8* p = b.bytes.data();
    auto r = std::move(b).into_string();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().bytes.data(), p) << "the buffer comes back unchanged";
    EXPECT_EQ(bytes_of(r.error()), "a\xED\xB0\x80");
  }
  {
    // A surrogate and its replacement U+FFFD both take three bytes, so the text stays at 1 + 3 + 1
    // + 3 = 8 bytes and can be overwritten without moving anything.
    Wtf8Buf b = wide({0x61, 0xDC00, 0x62, 0xD800});
    const u8* p = b.bytes.data();
    size_t n = b.len();
    orva::String s = std::move(b).into_string_lossy();
    EXPECT_EQ(std_of(s),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(s.len(), n);
    EXPECT_EQ(s.as_bytes().ptr, p) << "replaced in place";
  }
  {
    // A replacement forces an owned copy here, since the slice only borrows its source. Text
    // without surrogates is borrowed instead, so d points into ok and must not outlive it.
    Wtf8Buf b = wide({0xD800, 0x41});
    auto c = b.as_slice().to_string_lossy();
    EXPECT_TRUE(c.is_owned());
    EXPECT_EQ(std::string(c.as_str()),
              "\xEF\xBF\xBD"
              "A");
    Wtf8Buf ok = Wtf8Buf::from_str("fine \xC3\xA9");
    auto d = ok.as_slice().to_string_lossy();
    EXPECT_TRUE(d.is_borrowed());
    EXPECT_EQ(reinterpret_cast<const u8*>(d.as_str().ptr), ok.bytes.data());
  }
  {
    Wtf8Buf src = wide({0x41, 0xD800});
    Wtf8Buf copy = src.as_slice().to_owned();
    EXPECT_EQ(bytes_of(copy), bytes_of(src));
    EXPECT_NE(copy.bytes.data(), src.bytes.data());
    // The target starts out longer than the source, so any leftover tail would show in the
    // comparison.
    Wtf8Buf target = Wtf8Buf::from_str("something longer than the source");
    src.as_slice().clone_into(target);
    EXPECT_EQ(bytes_of(target), bytes_of(src));
  }
}

TEST(Wtf8Buf, PushCodePointAllowsSurrogates) {
  Wtf8Buf b;
  // The four values encode to 1, 3, 3 and 4 bytes. Afterwards known_utf8 is still true although a
  // surrogate is present, so a caller of the unchecked push cannot rely on the flag.
  for (orva::u32 c : {0x41u, 0xD800u, 0x20ACu, 0x10FFFFu}) b.push_code_point_unchecked(c);
  EXPECT_EQ(bytes_of(b), "A\xED\xA0\x80\xE2\x82\xAC\xF4\x8F\xBF\xBF");
  EXPECT_TRUE(b.known_utf8) << "the unchecked push leaves the flag alone";
}

// Formats right-aligned to width 6, with brackets that make the padding visible.
std::string show(const Wtf8Buf& b) {
  orva::String s;
  EXPECT_TRUE(orva::fmt::write(s.as_write(), orva::fmt::format_args<"[{:>6}]">(b)).is_ok());
  return std_of(s);
}

// "ab" gets four spaces to reach width 6. The text with a surrogate shows as three characters, yet
// gets no spaces at all.
TEST(Wtf8Display, PadsTextButNotTextWithSurrogates) {
  EXPECT_EQ(show(Wtf8Buf::from_str("ab")), "[    ab]");
  EXPECT_EQ(show(wide({0x61, 0xD800, 0x62})),
            "[a\xEF\xBF\xBD"
            "b]");
  EXPECT_EQ(show(wide({0xDC00, 0xDC00})), "[\xEF\xBF\xBD\xEF\xBF\xBD]");
}

TEST(Wtf8Slice, RangesAndTheirPanics) {
  Wtf8Buf b = wide({0x61, 0xD800, 0xE9});  // a, ED A0 80, C3 A9: 6 bytes
  auto s = b.as_slice().slice(1, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.ptr), s.len), "\xED\xA0\x80");
  // An empty range at the very end is allowed.
  EXPECT_EQ(b.as_slice().slice(6, 6).len, 0u);
  struct Case {
    size_t begin, end;
    std::string message;
  };
  // Some ranges break two rules, which pins the order of the checks: {7, 8} reports the start
  // before the end, and {2, 9} reports the bound although 2 also falls inside the surrogate's
  // bytes 1 to 3. In {1, 5} the start is fine and 5 splits the two bytes of E9.
  const Case cases[] = {
      {7, 8, "start byte index 7 is out of bounds for string of length 6"},
      {2, 9, "end byte index 9 is out of bounds for string of length 6"},
      {4, 1, "byte range starts at 4 but ends at 1"},
      {2, 4, "byte index 2 is not a code point boundary"},
      {1, 5, "byte index 5 is not a code point boundary"},
  };
  for (const auto& c : cases) {
    // A panic ends the process with exit code 101, so each bad range runs in a child and its
    // report is read from the captured error output.
    auto r = orva_test::run_in_child([&] { (void)b.as_slice().slice(c.begin, c.end); });
    EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
    auto report = orva_test::parse_panic_report(r.err);
    EXPECT_TRUE(report.whole) << orva_test::describe(r);
    EXPECT_EQ(report.message, c.message) << orva_test::describe(r);
    // The location is the caller's.
    EXPECT_NE(report.location.find("wtf8_test.cpp:"), std::string::npos) << orva_test::describe(r);
  }
}

}  // namespace

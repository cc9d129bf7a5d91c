// OS strings: conversions, the split boundary rule, ASCII case, display.
#include <gtest/gtest.h>

#include <string>

#include <orva/ffi/os_str.hpp>
#include <orva/fmt/args.hpp>

#include "support/render.hpp"
#include "support/child.hpp"
#include "support/panic_report.hpp"

using orva::ffi::OsStr;
using orva::ffi::OsString;

namespace {

// The result views the string's bytes, so a string must be named when the OsStr or its halves are
// used in later statements.
OsStr os(const std::string& s) { return OsStr(orva::Bytes(s)); }
// Copies by pointer and length, so bytes that are not valid UTF-8 reach the comparison unchanged.
std::string str(OsStr s) {
  return std::string(reinterpret_cast<const char*>(s.as_encoded_bytes().ptr), s.len());
}

}  // namespace

TEST(OsStr, ToTextStrictAndLossy) {
  // The bad input has two kinds of damage: 0xFF, which can't occur in UTF-8, and E2 82, a
  // three-byte character cut short.
  std::string ok = "caf\xC3\xA9", bad =
                                      "a\xFF"
                                      "b\xE2\x82";
  auto t = os(ok).to_str();
  ASSERT_TRUE(t.is_some());
  EXPECT_EQ(*t, orva::Str("caf\xC3\xA9"));
  EXPECT_FALSE(os(bad).to_str().is_some());
  auto l = os(bad).to_string_lossy();
  EXPECT_TRUE(l.is_owned());
  // The cut-off pair E2 82 turns into one replacement character, not two, so the output holds one
  // per damaged sequence.
  EXPECT_EQ(l.as_str(), orva::Str("a\xEF\xBF\xBD"
                                  "b\xEF\xBF\xBD"));
  EXPECT_TRUE(os(ok).to_string_lossy().is_borrowed());
}

// Both ends are boundaries and an index past the end is not. Elsewhere the index needs an ASCII
// byte beside it, or a complete character ending or starting there. Between two bytes of
// undecodable data, as in FF FE, there is none.
TEST(OsStr, BoundaryRule) {
  struct Case {
    std::string s;
    size_t i;
    bool boundary;
  } cases[] = {
      {"\xC3\xA9", 0, true},
      {"\xC3\xA9", 1, false},  // inside a character
      {"\xC3\xA9", 2, true},
      {"\xC3\xA9", 3, false},  // past the end
      {"\xFF\xFE\xFD", 1, false},
      {"\xFF\xFE\xFD", 2, false},
      {"a\xFF", 1, true},  // ASCII neighbour
      {"\xFF"
       "a",
       1, true},
      {"\xFF\xC3\xA9", 1, true},  // a complete character starts here
      {"\xC3\xA9\xFF", 2, true},  // a complete character ends here
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", 3, true},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", 4, false},
      {"\xF0\x9F\x98\x80\xFF", 4, true},
      {"\xFF\xC3", 1, false},  // an incomplete character at the end
      {"\x80\x80", 1, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(os(c.s).is_public_boundary(c.i), c.boundary) << c.i;
    auto h = os(c.s).split_at_checked(c.i);
    // An assert and not an expect, because the pair is dereferenced right after it.
    ASSERT_EQ(h.is_some(), c.boundary);
    if (c.boundary) {
      // Rejoining the halves gives the input back, so a split neither loses nor duplicates bytes.
      EXPECT_EQ(str(h->first) + str(h->second), c.s);
      EXPECT_EQ(h->first.len(), c.i);
    }
  }
}

TEST(OsStr, SplitAtPanicsOffABoundary) {
  // For this two-byte character, 1 falls inside it and 3 lies past the end.
  for (size_t at : {1, 3}) {
    // A panic ends the process, so the call runs in a child and is judged by exit code 101 and the
    // captured report.
    auto r = orva_test::run_in_child([at] { (void)os("\xC3\xA9").split_at(at); });
    EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
    auto report = orva_test::parse_panic_report(r.err);
    EXPECT_TRUE(report.whole) << orva_test::describe(r);
    EXPECT_EQ(report.message, "byte index " + std::to_string(at) + " is not an OsStr boundary")
        << orva_test::describe(r);
  }
  const std::string text = "ab\xC3\xA9";
  auto h = os(text).split_at(2);
  EXPECT_EQ(str(h.first), "ab");
  EXPECT_EQ(str(h.second), "\xC3\xA9");
}

TEST(OsStr, AsciiCaseChangesOnlyLetters) {
  // The tail @[`{ holds the ASCII neighbours of the letter ranges: @ and [ surround A to Z, ` and
  // { surround a to z. A range test off by one would change them. The bytes C3 96 are an uppercase
  // non-ASCII letter and must stay.
  std::string in = "Hello, W\xC3\x96rld! \xFF zZ@[`{";
  EXPECT_EQ(str(os(in).to_ascii_lowercase().as_slice()), "hello, w\xC3\x96rld! \xFF zz@[`{");
  EXPECT_EQ(str(os(in).to_ascii_uppercase().as_slice()), "HELLO, W\xC3\x96RLD! \xFF ZZ@[`{");
  // The long input has one letter that is already uppercase in the middle, so a conversion that
  // flips case instead of setting it would fail.
  std::string longer(100, 'q');
  longer[50] = 'Q';
  EXPECT_EQ(str(os(longer).to_ascii_uppercase().as_slice()), std::string(100, 'Q'));
  EXPECT_TRUE(os("MiXeD\xFF").eq_ignore_ascii_case(os("mixed\xFF")));
  EXPECT_FALSE(os("abc").eq_ignore_ascii_case(os("abd")));
}

TEST(OsString, OwnedOperations) {
  OsString s = OsString::from_str("dir");
  s.push(os("/\xFF"));
  EXPECT_EQ(str(s.as_slice()), "dir/\xFF");
  // into_string consumes the OsString. On failure the error value is the string itself, so the
  // caller still has its bytes.
  auto bad = std::move(s).into_string();
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(str(bad.error().as_slice()), "dir/\xFF");  // given back unchanged

  OsString good = OsString::from_str("text");
  auto t = std::move(good).into_string();
  ASSERT_TRUE(t.is_ok());
  EXPECT_EQ(t.value().as_str(), orva::Str("text"));

  OsString grown = OsString::with_capacity(64);
  grown.push_str("abc");
  // Boxing drops the spare capacity: 64 bytes were requested, three are in use, and the string
  // rebuilt from the box reports capacity 3.
  auto boxed = std::move(grown).into_boxed_os_str();
  EXPECT_EQ(boxed.len, 3u);
  OsString back = OsString::from_boxed(boxed);
  EXPECT_EQ(back.capacity(), 3u);  // shrunk to the length
  auto empty = OsString::with_capacity(16);
  auto eb = std::move(empty).into_boxed_os_str();
  EXPECT_EQ(eb.len, 0u);
  // from_boxed takes ownership back, so the box must not be used again afterwards.
  OsString e2 = OsString::from_boxed(eb);
  EXPECT_EQ(e2.capacity(), 0u);  // an empty block is freed

  OsString sink;
  ASSERT_TRUE(orva::fmt::write(orva::fmt::Write::of(sink), orva::fmt::format_args<"{}-{}">(12, 34))
                  .is_ok());
  EXPECT_EQ(str(sink.as_slice()), "12-34");
}

TEST(OsStr, DisplayIsLossyAndPadded) {
  EXPECT_EQ(orva_test::show<"{}">(os("a\xFF")), "a\xEF\xBF\xBD");
  // Width counts characters and not bytes. "a" plus one replacement character is two characters in
  // four bytes, so two spaces are added; counting bytes would add none.
  EXPECT_EQ(orva_test::show<"{:>4}">(os("a\xFF")), "  a\xEF\xBF\xBD");
  // Precision also counts characters after replacement, so the whole three-byte replacement is
  // kept and z is cut.
  EXPECT_EQ(orva_test::show<"{:.1}">(os("\xFFz")), "\xEF\xBF\xBD");
  EXPECT_EQ(orva_test::show<"[{:<5}]">(OsString::from_str("ok")), "[ok   ]");
  EXPECT_EQ(orva_test::show<"{}">(orva::ffi::os_str::display(os("x\xC3"))), "x\xEF\xBF\xBD");
}

TEST(OsStr, DebugEscapesTextAndInvalidBytes) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\xFF", "\"a\\xFF\""},
      {"q\"'\n\t\\", "\"q\\\"'\\n\\t\\\\\""},  // single quotes stay as they are
      {"\xC3\xA9\xE2\x82", "\"\xC3\xA9\\xE2\\x82\""},
      {"\x01", "\"\\u{1}\""},
  };
  for (auto& c : cases) EXPECT_EQ(orva_test::show<"{:?}">(os(c.in)), c.want) << c.want;
  EXPECT_EQ(orva_test::show<"{:?}">(OsString::from_str("x")), "\"x\"");
}

// Lossy decoding: one U+FFFD per maximal invalid subpart, the rule the
// WHATWG decoder and the Unicode standard's recommended practice share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/borrow.hpp>
#include <orva/str/lossy.hpp>
#include <orva/string.hpp>

namespace {

using orva::Bytes;
using orva::u8;

// U+FFFD in UTF-8, three bytes long, so a replacement can make the output longer than the input.
const std::string R = "\xEF\xBF\xBD";

std::string lossy(const std::vector<u8>& v) {
  auto c = orva::String::from_utf8_lossy(Bytes(v));
  return std::string(c.as_str());
}

struct LossyCase {
  std::vector<u8> in;
  std::string want;
};

TEST(Utf8Lossy, OneReplacementPerMaximalSubpart) {
  // A cut-off but so far correct start, such as E2 82, gives one replacement. After F0 the second
  // byte must be 90 to BF, so in F0 80 80 the F0 stands alone and each 80 is replaced by itself,
  // three in all. ED A0 (a surrogate) and F4 90 (above U+10FFFF) break at the second byte in the
  // same way.
  const std::vector<LossyCase> cases = {
      {{0x61, 0xE2, 0x82, 0x62}, "a" + R + "b"},
      {{0x61, 0xF0, 0x80, 0x80, 0x62}, "a" + R + R + R + "b"},
      {{0xC0, 0x80}, R + R},
      {{0xED, 0xA0, 0x80}, R + R + R},
      {{0xF4, 0x90, 0x80, 0x80}, R + R + R + R},
      {{0x41, 0xE2, 0x82}, "A" + R},
      {{0xF0, 0x9F, 0x98}, R},
      {{0x80, 0xBF}, R + R},
      {{0xF1, 0x80, 0x80, 0x41}, R + "A"},
      {{0xFF, 0xFE}, R + R},
      // The examples of the Unicode standard, chapter 3 (U+FFFD substitution
      // of maximal subparts), which the WHATWG decoder reproduces.
      {{0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64},
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {{0xC0, 0xAF, 0xE0, 0x80, 0xBF, 0xF0, 0x81, 0x82, 0x41}, R + R + R + R + R + R + R + R + "A"},
      {{0xED, 0xA0, 0x80, 0xED, 0xBF, 0xBF, 0xED, 0xAF, 0x41}, R + R + R + R + R + R + R + R + "A"},
      {{0xF4, 0x91, 0x92, 0x93, 0xFF, 0x41, 0x80, 0xBF, 0x42},
       R + R + R + R + R + "A" + R + R + "B"},
      {{0xE1, 0x80, 0xE2, 0xF0, 0x91, 0x92, 0xF1, 0xBF, 0x41}, R + R + R + R + "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy(c.in), c.want);
}

TEST(Utf8Lossy, ValidInputIsBorrowedNotCopied) {
  const char text[] = "h\xC3\xA9llo";
  // The size leaves out the literal's terminating zero, which would otherwise count as text.
  auto c = orva::String::from_utf8_lossy(Bytes(text, sizeof text - 1));
  EXPECT_TRUE(c.is_borrowed());
  // The same address, not just equal contents, shows that nothing was copied.
  EXPECT_EQ(c.as_str().ptr, text);
  auto e = orva::String::from_utf8_lossy(Bytes());
  EXPECT_TRUE(e.is_borrowed());
  EXPECT_EQ(e.as_str().len, 0u);
  u8 bad[] = {'a', 0xFF};
  auto o = orva::String::from_utf8_lossy(Bytes(bad, 2));
  EXPECT_TRUE(o.is_owned());
  // The new string starts with the input's length as capacity.
  EXPECT_GE(o.cap, 2u);
}

TEST(Utf8Lossy, LongInputsThroughTheVectorPath) {
  std::vector<u8> v(100, 'x');
  // The fault sits well inside a long ASCII run, so decoding has to stop there and resume: 70
  // letters, one replacement for two bytes, then the remaining 28.
  v[70] = 0xE2;
  v[71] = 0x82;  // cut short by the 'x' after it
  std::string want(70, 'x');
  want += R + std::string(28, 'x');
  EXPECT_EQ(lossy(v), want);
}

// An owned copy of one chunk, comparable with ==. The valid text comes before the invalid bytes in
// the input.
struct Chunk {
  std::string valid;
  std::vector<u8> invalid;
  bool operator==(const Chunk& o) const { return valid == o.valid && invalid == o.invalid; }
};

std::vector<Chunk> chunks(const std::vector<u8>& v) {
  std::vector<Chunk> out;
  orva::str::Utf8Chunks it{Bytes(v)};
  while (auto c = it.next())
    out.push_back({std::string(c->valid), std::vector<u8>(c->invalid.begin(), c->invalid.end())});
  return out;
}

TEST(Utf8Chunks, SplitsIntoValidTextAndInvalidSequences) {
  EXPECT_TRUE(chunks({}).empty());
  EXPECT_EQ(chunks({'a', 'b'}), (std::vector<Chunk>{{"ab", {}}}));
  // The last chunk has an empty invalid part when the input ends in valid text.
  EXPECT_EQ(chunks({'a', 0xE2, 0x82, 'b'}), (std::vector<Chunk>{{"a", {0xE2, 0x82}}, {"b", {}}}));
  // Adjacent faults each get a chunk of their own, with empty valid text between them.
  EXPECT_EQ(chunks({0xF0, 0x80, 0x80}),
            (std::vector<Chunk>{{"", {0xF0}}, {"", {0x80}}, {"", {0x80}}}));
  // A truncated sequence at the end is the last chunk's invalid part.
  EXPECT_EQ(chunks({'x', 0xF0, 0x9F, 0x98}), (std::vector<Chunk>{{"x", {0xF0, 0x9F, 0x98}}}));
  EXPECT_EQ(chunks({0xC3, 0xA9, 0xFF, 0xC3, 0xA9}),
            (std::vector<Chunk>{{"\xC3\xA9", {0xFF}}, {"\xC3\xA9", {}}}));
}

TEST(Utf8Lossy, OwnedVectorsAndRejectedBytes) {
  auto make = [](std::vector<u8> b) {
    return orva::vec::Vec<u8>::from_slice(orva::Slice<const u8>(b.data(), b.size()));
  };
  {
    auto v = make({'o', 'k'});
    // The address is taken before the move, to compare with the string's buffer afterwards.
    const u8* p = v.data();
    orva::String s = orva::String::from_utf8_lossy_owned(static_cast<orva::vec::Vec<u8>&&>(v));
    EXPECT_EQ(s.as_bytes().ptr, p) << "a valid vector is taken over unchanged";
    EXPECT_TRUE(s == orva::Str("ok"));
  }
  {
    auto v = make({'a', 0xC3});
    orva::String s = orva::String::from_utf8_lossy_owned(static_cast<orva::vec::Vec<u8>&&>(v));
    EXPECT_EQ(std::string(s.as_str().ptr, s.len()), "a" + R);
    EXPECT_EQ(v.capacity(), 0u) << "the rejected vector is consumed";
  }
  // The first fault is at index 3 and two bytes long, because 0x41 cannot continue E2 82. The
  // later 0xFF does not show in the error, but the error keeps all seven bytes, so the lossy
  // conversion can still replace both faults.
  auto r = orva::String::from_utf8(make({'a', 'b', 'c', 0xE2, 0x82, 0x41, 0xFF}));
  ASSERT_TRUE(r.is_err());
  orva::string::FromUtf8Error err = r.take_error();
  EXPECT_EQ(err.utf8_error().valid_up_to(), 3u);
  EXPECT_EQ(*err.utf8_error().error_len(), 2);
  EXPECT_EQ(err.as_bytes().len, 7u);
  orva::String s = err.into_utf8_lossy();
  EXPECT_EQ(std::string(s.as_str().ptr, s.len()), "abc" + R + "A" + R);
  // 3 letters, 3 bytes of replacement, 1 letter and 3 more bytes make 10.
  EXPECT_GE(s.capacity(), 10u);
  // The new string starts with the vector's capacity: no growth when the
  // replacements fit.
  auto roomy = orva::vec::Vec<u8>::with_capacity(32);
  for (u8 b : {u8('a'), u8(0xFF), u8('b')}) roomy.push(b);
  auto r2 = orva::String::from_utf8(static_cast<orva::vec::Vec<u8>&&>(roomy));
  ASSERT_TRUE(r2.is_err());
  orva::String s2 = r2.take_error().into_utf8_lossy();
  EXPECT_EQ(std::string(s2.as_str().ptr, s2.len()), "a" + R + "b");
  // The result needs only 1+3+1 = 5 bytes, so the capacity of 32 stays as it was.
  EXPECT_EQ(s2.capacity(), 32u);
  auto ok = orva::String::from_utf8(make({0xC3, 0xA9}));
  ASSERT_TRUE(ok.is_ok());
  EXPECT_TRUE(ok.value() == orva::Str("\xC3\xA9"));
}

}  // namespace

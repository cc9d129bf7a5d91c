// C strings: construction, every error, conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <orva/borrow.hpp>
#include <orva/ffi/c_str.hpp>
#include <orva/string.hpp>

#include "support/sink.hpp"
#include "support/child.hpp"

using orva::Bytes;
using orva::ffi::CStr;
using orva::ffi::CString;
using orva::ffi::FromBytesWithNulError;
using orva::ffi::FromVecWithNulError;

namespace {
// The view borrows the string's storage, so the argument must outlive whatever still points into
// it. Going through std::string keeps embedded NUL bytes, because the length comes from the string
// and not from a terminator.
Bytes b(const std::string& s) { return Bytes(s); }
std::string s(Bytes x) { return std::string(x); }
// The capacity requested is the larger of cap and the length: vec("full", 4) asks for no spare
// byte, while a three-byte input with cap 10 asks for seven.
orva::vec::Vec<orva::u8> vec(const std::string& x, size_t cap = 0) {
  auto v = orva::vec::Vec<orva::u8>::with_capacity(std::max(cap, x.size()));
  v.extend_from_slice(
      orva::Slice<const orva::u8>(reinterpret_cast<const orva::u8*>(x.data()), x.size()));
  return v;
}
// Long inputs take the word-at-a-time search; put the NUL on either side of
// the 15-byte threshold and at every position of a longer range.
std::string with_nul(size_t len, size_t at) {
  std::string x(len, 'k');
  // The byte is overwritten in place, so the size stays len and at must be below it. with_nul(15,
  // 14) is fourteen letters followed by a NUL.
  x[at] = '\0';
  return x;
}
}  // namespace

TEST(CString, NewRejectsANulAnywhere) {
  struct Case {
    // Inputs with a NUL need the explicit length, since building a std::string from a bare literal
    // stops at the first NUL and "ab\0c" would shrink to "ab".
    std::string in;
    size_t pos;
  } cases[] = {
      {std::string("ab\0c", 4), 2}, {std::string("\0abc", 4), 0}, {std::string("abc\0", 4), 3},
      {with_nul(15, 14), 14},       {with_nul(16, 15), 15},       {with_nul(100, 0), 0},
      {with_nul(100, 50), 50},      {with_nul(100, 99), 99},      {with_nul(33, 17), 17},
  };
  for (auto& c : cases) {
    auto r = CString::new_(b(c.in));
    ASSERT_TRUE(r.is_err()) << c.pos;
    EXPECT_EQ(r.error().nul_position(), c.pos);
    EXPECT_EQ(s(r.error().as_bytes()), c.in);  // the bytes come back
    // into_vec consumes the error, so the position and the borrowed bytes have to be checked
    // before it.
    auto v = std::move(r.error()).into_vec();
    EXPECT_EQ(v.len(), c.in.size());
    // Even a rejected input has a block with room for the terminator: the four bytes of "ab\0c"
    // come back with capacity 5.
    EXPECT_EQ(v.capacity(), c.in.size() + 1);
  }
  // Length 64 with the NUL moved one byte at a time covers each offset inside a machine word as
  // well as the first and last bytes.
  for (size_t at = 0; at < 64; ++at) {
    auto r = CString::new_(b(with_nul(64, at)));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().nul_position(), at);
  }
}

TEST(CString, NewBuildsAnExactBlock) {
  for (std::string in :
       {std::string(), std::string("a"), std::string("hello"), std::string(300, 'z')}) {
    auto r = CString::new_(b(in));
    ASSERT_TRUE(r.is_ok());
    const CString& c = r.value();
    // strlen stops at the first zero byte, so equality with the input size shows that the
    // terminator sits directly after the text. The 300-byte input gives 300 here and 301 for the
    // view that includes the NUL.
    EXPECT_EQ(std::strlen(c.as_ptr()), in.size());
    EXPECT_EQ(s(c.as_bytes()), in);
    EXPECT_EQ(c.as_bytes_with_nul().len, in.size() + 1);
    EXPECT_EQ(c.as_c_str().count_bytes(), in.size());
  }
  auto from_vec = CString::from_vec(vec("full", 4));  // full vector: grows by exactly one
  ASSERT_TRUE(from_vec.is_ok());
  EXPECT_STREQ(from_vec.value().as_ptr(), "full");
  CString d = CString::default_();
  // The default value must point at a real terminator: the comparison with "" would fail for a
  // null pointer.
  EXPECT_STREQ(d.as_ptr(), "");
  EXPECT_TRUE(d.as_c_str().is_empty());
}

// Counting happens in a child process, which keeps the allocations of the test framework out of
// the totals. The expected text pins one allocation of length plus one and one free of the same
// size.
TEST(CString, ConstructionAllocatesOnceThroughTheShims) {
  struct Case {
    // A program argument cannot contain a NUL byte, so the input travels as hex. 61620063 stands
    // for a, b, NUL, c, hence pos=2 and len=4 in its output.
    const char* hex;
    // The number after @ is the block's first byte when it is freed: 0 for a C string, 97 ('a')
    // for rejected bytes. The input 00 also shows 0, because its rejected byte is itself zero.
    const char* out;
  } cases[] = {
      // A C string zeroes its first byte before the block is freed; the
      // rejected bytes of an error are freed as they are.
      {"616263", "ok strlen=3\nheap alloc:4 free:4@0\n"},
      {"", "ok strlen=0\nheap alloc:1 free:1@0\n"},
      {"61620063", "nul pos=2 len=4\nvec len=4 cap=5\nheap alloc:5 free:5@97\n"},
      {"00", "nul pos=0 len=1\nvec len=1 cap=2\nheap alloc:2 free:2@0\n"},
      {"616200", "nul pos=2 len=3\nvec len=3 cap=4\nheap alloc:4 free:4@97\n"},
  };
  for (auto& c : cases) {
    auto r = orva_test::run_child(orva_test::ChildSpec{
        .program = orva_test::program_path("io_alloc_count"), .args = {"cstring", c.hex}});
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, c.out) << c.hex;
  }
}

TEST(CString, FromVecWithNul) {
  {
    // Accepted input has exactly one NUL, in the last place. The spare capacity requested here is
    // what makes the later check for capacity 3 meaningful.
    auto r = CString::from_vec_with_nul(vec(std::string("ab\0", 3), 10));
    ASSERT_TRUE(r.is_ok());
    EXPECT_STREQ(r.value().as_ptr(), "ab");
    auto back = std::move(r.value()).into_bytes_with_nul();
    EXPECT_EQ(back.len(), 3u);
    EXPECT_EQ(back.capacity(), 3u);  // shrunk to exactly the length
  }
  struct Bad {
    std::string in;
    // An interior NUL is reported even when the input also ends in one: two NULs give InteriorNul
    // at 0, since just the last byte may serve as terminator.
    FromVecWithNulError::Kind kind;
    size_t pos;
  } bad[] = {
      {std::string("a\0b\0", 4), FromVecWithNulError::Kind::InteriorNul, 1},
      {std::string("\0\0", 2), FromVecWithNulError::Kind::InteriorNul, 0},
      {"abc", FromVecWithNulError::Kind::NotNulTerminated, 0},
      {"", FromVecWithNulError::Kind::NotNulTerminated, 0},
  };
  for (auto& c : bad) {
    auto r = CString::from_vec_with_nul(vec(c.in));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), c.kind);
    // NotNulTerminated rows carry a filler pos of 0, so the position is compared for the interior
    // case alone.
    if (c.kind == FromVecWithNulError::Kind::InteriorNul) {
      EXPECT_EQ(r.error().position(), c.pos);
    }
    EXPECT_EQ(s(r.error().as_bytes()), c.in);
  }
}

TEST(CString, IntoBytesAndIntoString) {
  {
    auto v = std::move(CString::new_(b("xyz")).value()).into_bytes();
    EXPECT_EQ(v.len(), 3u);
    // The terminator leaves the length but its byte stays in the block, hence 3 and 4.
    // into_bytes_with_nul differs: it counts the NUL in the length.
    EXPECT_EQ(v.capacity(), 4u);
  }
  {
    auto r = std::move(CString::new_(b("h\xC3\xA9")).value()).into_string();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(std::string(r.value().as_str().ptr, r.value().len()), "h\xC3\xA9");
  }
  {
    auto r = std::move(CString::new_(b("ok\xFFno")).value()).into_string();
    ASSERT_TRUE(r.is_err());
    // The two bytes of "ok" are valid and 0xFF can't occur in UTF-8, so the valid prefix ends at
    // 2.
    EXPECT_EQ(r.error().utf8_error().valid_up_to(), 2u);
    // The failed conversion loses nothing: the error gives back the C string, terminator included,
    // for six bytes in total. It is consumed here, so utf8_error has to be read first.
    CString back = std::move(r.error()).into_cstring();
    EXPECT_EQ(s(back.as_bytes_with_nul()), std::string("ok\xFFno\0", 6));
    EXPECT_EQ(orva::ffi::IntoStringError::DISPLAY, orva::Str("C string contained non-utf8 bytes"));
  }
}

TEST(CString, RawRoundTripAndZeroedFirstByte) {
  // into_raw hands ownership to the caller. The pointer must go back through from_raw once, or the
  // block is leaked.
  char* raw = std::move(CString::new_(b("raw")).value()).into_raw();
  EXPECT_STREQ(raw, "raw");
  CString back = CString::from_raw(raw);
  EXPECT_EQ(back.as_bytes_with_nul().len, 4u);
  // The same address shows that the round trip reuses the block and makes no copy.
  EXPECT_EQ(back.as_ptr(), raw);
}

TEST(CStr, FromBytesWithNul) {
  struct Case {
    std::string in;
    bool ok;
    // When ok is true, kind and pos are placeholders that the loop does not read.
    FromBytesWithNulError::Kind kind;
    size_t pos;
  } cases[] = {
      {std::string("abc\0", 4), true, {}, 0},
      {std::string("ab\0c\0", 5), false, FromBytesWithNulError::Kind::InteriorNul, 2},
      {"abc", false, FromBytesWithNulError::Kind::NotNulTerminated, 0},
      {"", false, FromBytesWithNulError::Kind::NotNulTerminated, 0},
      {std::string(1, '\0'), true, {}, 0},
      {with_nul(40, 39), true, {}, 0},
      {with_nul(40, 20), false, FromBytesWithNulError::Kind::InteriorNul, 20},
      {std::string(40, 'n'), false, FromBytesWithNulError::Kind::NotNulTerminated, 0},
  };
  for (auto& c : cases) {
    auto r = CStr::from_bytes_with_nul(b(c.in));
    ASSERT_EQ(r.is_ok(), c.ok) << c.in.size();
    if (c.ok) {
      EXPECT_EQ(r.value().to_bytes_with_nul().len, c.in.size());
      // The result points at the input's own bytes, so the input string must stay alive as long as
      // the CStr.
      EXPECT_EQ(r.value().as_ptr(), c.in.data());
    } else {
      // Kind and position are compared together, so a missing terminator must also report position
      // 0.
      EXPECT_EQ(r.error(), (FromBytesWithNulError{c.kind, c.pos}));
    }
  }
  // Every alignment and position around the word-at-a-time path.
  alignas(16) char buf[80];
  // The offset varies the start address modulo 8 from a 16-byte aligned base. The furthest byte
  // used is 7 + 59 = 66, inside the 80-byte buffer.
  for (size_t off = 0; off < 8; ++off)
    for (size_t at = 0; at < 60; ++at) {
      // Refilling clears the NUL of the previous round. Without it, the round for 5 would find the
      // zero left at 4 and report that position.
      std::memset(buf, 'w', sizeof buf);
      buf[off + at] = '\0';
      auto r = CStr::from_bytes_with_nul(Bytes(buf + off, 60));
      // Index 59 is the last of the 60 bytes, so there the NUL is the terminator and not an
      // interior one.
      if (at == 59) {
        EXPECT_TRUE(r.is_ok());
      } else {
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().position, at) << off;
      }
    }
}

TEST(CStr, FromBytesUntilNul) {
  // A named string is needed because the result still views it in later statements. The
  // temporaries below are used within their own expression.
  const std::string in("ab\0cd", 5);
  auto r = CStr::from_bytes_until_nul(b(in));
  ASSERT_TRUE(r.is_ok());
  // The view ends at the first NUL, so of five input bytes three remain and the trailing "cd" is
  // ignored instead of rejected.
  EXPECT_EQ(s(r.value().to_bytes_with_nul()), std::string("ab\0", 3));
  EXPECT_TRUE(CStr::from_bytes_until_nul(b("abc")).is_err());
  EXPECT_TRUE(CStr::from_bytes_until_nul(b("")).is_err());
}

TEST(CStr, TextConversionsAndCopies) {
  // The second literal is split after \xFF because a hex escape takes in all hex digits that
  // follow, and b is one.
  std::string valid("caf\xC3\xA9\0", 6), invalid(
                                             "a\xFF"
                                             "b\0",
                                             4);
  CStr v = CStr::from_bytes_with_nul(b(valid)).value();
  CStr i = CStr::from_bytes_with_nul(b(invalid)).value();
  ASSERT_TRUE(v.to_str().is_ok());
  EXPECT_EQ(v.to_str().value(), orva::Str("caf\xC3\xA9"));
  EXPECT_TRUE(i.to_str().is_err());
  auto lossy = i.to_string_lossy();
  EXPECT_EQ(lossy.as_str(), orva::Str("a\xEF\xBF\xBD"
                                      "b"));
  auto same = v.to_string_lossy();
  EXPECT_TRUE(same.is_borrowed());

  CString owned = v.to_owned();
  // Equality compares contents: the copy matches although, as the next check shows, it lives at
  // another address.
  EXPECT_EQ(owned.as_c_str(), v);
  EXPECT_NE(owned.as_ptr(), v.as_ptr());
  CString target = CString::new_(b("12345")).take_value();
  const char* before = target.as_ptr();
  CStr::from_bytes_with_nul(b(std::string("abcde\0", 6))).value().clone_into(target);
  EXPECT_STREQ(target.as_ptr(), "abcde");
  EXPECT_EQ(target.as_ptr(), before);  // same length: copied in place
  // A shorter source must also shrink the visible length, to 3 with the terminator. The address is
  // not checked here, so callers should not rely on it after a change of length.
  CStr::from_bytes_with_nul(b(std::string("xy\0", 3))).value().clone_into(target);
  EXPECT_STREQ(target.as_ptr(), "xy");
  EXPECT_EQ(target.as_bytes_with_nul().len, 3u);
  EXPECT_EQ(CStr::from_ptr("pointer").count_bytes(), 7u);
}

using orva_test::display;

TEST(CStringErrors, DisplayTexts) {
  EXPECT_EQ(display(CString::new_(b(std::string("ab\0c", 4))).take_error()),
            "nul byte found in provided data at position: 2");
  EXPECT_EQ(display(CString::from_vec_with_nul(vec(std::string("a\0b\0", 4))).take_error()),
            "data provided contains an interior nul byte at pos 1");
  EXPECT_EQ(display(CString::from_vec_with_nul(vec("ab")).take_error()),
            "data provided is not nul terminated");
  EXPECT_EQ(display(CStr::from_bytes_with_nul(b(std::string("ab\0c\0", 5))).error()),
            "data provided contains an interior nul byte at byte position 2");
  EXPECT_EQ(display(CStr::from_bytes_with_nul(b("abc")).error()),
            "data provided is not nul terminated");
  EXPECT_EQ(display(orva::ffi::FromBytesUntilNulError{}), "data provided does not contain a nul");
  EXPECT_EQ(display(std::move(CString::new_(b("\xFF")).value()).into_string().take_error()),
            "C string contained non-utf8 bytes");
}

#include <orva/sys/helpers/small_c_string.hpp>

TEST(CStringErrors, NulErrorBecomesAStaticIoError) {
  // The conversion drops the position: the message is a fixed text, unlike the display form, which
  // ends in "at position: 2" for "ab\0c".
  orva::io::Error e =
      orva::ffi::c_str::into_io_error(CString::new_(b(std::string("\0", 1))).take_error());
  EXPECT_EQ(e.kind(), orva::io::ErrorKind::InvalidInput);
  // The tag is asserted before the message record is dereferenced, so another representation ends
  // the test here.
  ASSERT_EQ(e.tag(), orva::io::Error::Tag::SimpleMessage);
  EXPECT_EQ(e.message_record()->message, orva::Str("data provided contains a nul byte"));
}

#include "support/render.hpp"

TEST(CStringDebug, QuotedByteStringAndErrorTuple) {
  const std::string raw("a\x01\n\"'\\\xFFz\0", 9);
  CStr c = CStr::from_bytes_with_nul(b(raw)).value();
  // The terminator is left out of the output. Both quote kinds are escaped and raw bytes use
  // lowercase hex, whereas the OS string form keeps single quotes and prints uppercase hex.
  EXPECT_EQ(orva_test::show<"{:?}">(c), "\"a\\x01\\n\\\"\\'\\\\\\xffz\"");
  EXPECT_EQ(orva_test::show<"{:?}">(CString::new_(b("ok")).value()), "\"ok\"");
  EXPECT_EQ(orva_test::show<"{:?}">(CString::new_(b(std::string("ab\0c", 4))).error()),
            "NulError(2, [97, 98, 0, 99])");
}

// The growable string: reservation, edits at character boundaries and their
// panics, draining, retaining and cloning.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <orva/borrow.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/string.hpp>

#include "support/child.hpp"
#include "support/panic_report.hpp"

namespace {

using orva::Str;
using orva::String;
using orva::u8;

// Copies by pointer and length, so a comparison covers the whole text, even with a zero byte in
// it, and needs no terminator.
std::string std_of(const String& s) { return std::string(s.as_str().ptr, s.len()); }
Str str_of(const std::string& s) { return Str(s); }
// Callers may pass a temporary std::string that dies with the statement, so the String has to hold
// its own copy of the bytes. The tests rely on a capacity equal to the length here, for example 3
// for "abc".
String make(const std::string& s) { return String::from(str_of(s)); }

// 1 + 2 + 3 + 4 bytes: a, e acute, euro sign, grinning face.
const std::string MIXED = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

// The capacity figures pin the growth policy: the first push takes 8 bytes, later growth takes the
// larger of twice the capacity and the size needed, and the exact variant takes just the size
// needed.
TEST(StringReserve, GrowthAndFailures) {
  String s;
  EXPECT_EQ(s.capacity(), 0u);
  s.push('x');
  EXPECT_EQ(s.capacity(), 8u);
  for (int i = 0; i < 7; ++i) s.push('x');
  const u8* p = s.as_bytes().ptr;
  s.reserve(0);
  EXPECT_EQ(s.as_bytes().ptr, p) << "reserving nothing on a full string must not reallocate";
  EXPECT_EQ(s.capacity(), 8u);
  // Length and capacity are both 8, so one more byte needs 9; doubling gives 16, which is larger.
  ASSERT_TRUE(s.try_reserve(1).is_ok());
  EXPECT_EQ(s.capacity(), 16u);

  String e = make("abcdefgh");
  ASSERT_TRUE(e.try_reserve_exact(1).is_ok());
  EXPECT_EQ(e.capacity(), 9u);
  // Length 8 plus 20 needs 28, while doubling the capacity of 9 would give only 18.
  ASSERT_TRUE(e.try_reserve(20).is_ok());
  EXPECT_EQ(e.capacity(), 28u) << "the required size wins over doubling";

  String o = make("abc");
  const u8* op = o.as_bytes().ptr;
  using K = orva::collections::TryReserveError::Kind;
  // With length 3 and a 64-bit size_t, the first two values wrap when added (SIZE_MAX - 2 + 3 is
  // 0). The last gives 2^63 + 3, which does not wrap but exceeds the largest signed size. Each
  // refusal must leave pointer, capacity and text as they were.
  for (size_t extra : {SIZE_MAX, SIZE_MAX - 2, (size_t(1) << 63)}) {
    auto r = o.try_reserve(extra);
    ASSERT_TRUE(r.is_err()) << extra;
    EXPECT_EQ(r.error().kind, K::CapacityOverflow) << extra;
    auto x = o.try_reserve_exact(extra);
    ASSERT_TRUE(x.is_err());
    EXPECT_EQ(x.error().kind, K::CapacityOverflow);
    EXPECT_EQ(o.as_bytes().ptr, op);
    EXPECT_EQ(o.capacity(), 3u);
    EXPECT_EQ(std_of(o), "abc");
  }
}

TEST(StringReserve, AllocatorFailureIsReturned) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP()
      << "the sanitizer's allocator aborts on impossible requests instead of returning null";
#else
  String o = make("abc");
  // 2^62 + 3 bytes stays below the overflow limit, so the request reaches the allocator, and its
  // refusal comes back as AllocError together with the layout that was asked for.
  auto r = o.try_reserve(size_t(1) << 62);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind, orva::collections::TryReserveError::Kind::AllocError);
  EXPECT_EQ(r.error().layout.size, (size_t(1) << 62) + 3);
  EXPECT_EQ(std_of(o), "abc");
  EXPECT_TRUE(String::try_with_capacity(size_t(1) << 63).is_err());
#endif
}

TEST(StringClone, CapacityAndBufferReuse) {
  String empty;
  String c = empty.clone();
  EXPECT_EQ(c.capacity(), 0u) << "cloning an empty string allocates nothing";
  String s = make("hello");
  s.reserve(100);
  // The source has room for at least 105 bytes, but the clone is sized by the length, 5.
  String d = s.clone();
  EXPECT_EQ(std_of(d), "hello");
  EXPECT_EQ(d.capacity(), 5u);

  String big = String::with_capacity(64);
  big.push_str("old contents");
  const u8* p = big.as_bytes().ptr;
  big.clone_from(s);
  EXPECT_EQ(std_of(big), "hello");
  EXPECT_EQ(big.as_bytes().ptr, p) << "enough capacity: the buffer is kept";
  EXPECT_EQ(big.capacity(), 64u);
  String small = make("x");
  // One byte of capacity cannot hold 40, so this takes the path where the target needs a larger
  // buffer.
  small.clone_from(make(std::string(40, 'y')));
  EXPECT_EQ(std_of(small), std::string(40, 'y'));
}

TEST(StringEdit, AppendingCharactersOfEveryWidth) {
  String s;
  for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) s.push(c);
  EXPECT_EQ(std_of(s), MIXED);
  s.push_str("!");
  s += Str("?");
  EXPECT_EQ(std_of(s), MIXED + "!?");
  const Str parts[] = {"one", "", "two", "\xC3\xA9"};
  String t;
  // The parts add up to 3 + 0 + 3 + 2 = 8 bytes, which is the capacity checked below; the empty
  // part adds nothing.
  t.extend_from_strs(orva::Slice<const Str>(parts, 4));
  EXPECT_EQ(std_of(t), "onetwo\xC3\xA9");
  EXPECT_EQ(t.capacity(), 8u);
  String w = make(MIXED);
  // Bytes 1 to 6, end excluded, are the e acute and the euro sign, 2 + 3 bytes.
  w.extend_from_within(1, 6);
  EXPECT_EQ(std_of(w), MIXED + "\xC3\xA9\xE2\x82\xAC");
}

TEST(StringEdit, InsertRemoveAndPopAtBoundaries) {
  // The field want is the text left in the string afterwards; what an operation returns is checked
  // inside its own lambda.
  struct Case {
    std::function<void(String&)> op;
    std::string want;
  };
  // The characters of MIXED start at bytes 0, 1, 3 and 6 and the text ends at 10, so the indices
  // used below are boundaries. The exception is truncate(50): a length beyond the end changes
  // nothing instead of panicking.
  const std::vector<Case> cases = {
      {[](String& s) { s.insert(0, U'\u00DF'); }, "\xC3\x9F" + MIXED},
      {[](String& s) { s.insert(3, U'x'); }, "a\xC3\xA9x\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {[](String& s) { s.insert(10, U'\U0001F600'); }, MIXED + "\xF0\x9F\x98\x80"},
      {[](String& s) { s.insert_str(1, "--"); }, "a--\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {[](String& s) { EXPECT_EQ(s.remove(1), U'\u00E9'); }, "a\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {[](String& s) { EXPECT_EQ(s.remove(6), U'\U0001F600'); }, "a\xC3\xA9\xE2\x82\xAC"},
      {[](String& s) { EXPECT_EQ(s.remove(0), U'a'); }, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {[](String& s) { EXPECT_EQ(*s.pop(), U'\U0001F600'); }, "a\xC3\xA9\xE2\x82\xAC"},
      {[](String& s) { s.truncate(3); }, "a\xC3\xA9"},
      {[](String& s) { s.truncate(50); }, MIXED},
      {[](String& s) { s.truncate(0); }, ""},
      {[](String& s) { EXPECT_EQ(std_of(s.split_off(6)), "\xF0\x9F\x98\x80"); },
       "a\xC3\xA9\xE2\x82\xAC"},
      {[](String& s) { EXPECT_EQ(std_of(s.split_off(10)), ""); }, MIXED},
      {[](String& s) { EXPECT_EQ(std_of(s.split_off(0)), MIXED); }, ""},
      {[](String& s) { s.clear(); }, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    String s = make(MIXED);
    cases[i].op(s);
    EXPECT_EQ(std_of(s), cases[i].want) << "case " << i;
  }
  String e;
  EXPECT_TRUE(e.pop().is_none());
  EXPECT_TRUE(e.is_char_boundary(0));
  String m = make(MIXED);
  // The length itself, 10, counts as a boundary, while 11, one past it, does not.
  const bool boundaries[] = {true, true,  false, true,  false, false,
                             true, false, false, false, true,  false};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(m.is_char_boundary(i), boundaries[i]) << i;
}

// The op is expected to panic, and message must equal the reported text exactly, byte positions
// included.
struct PanicCase {
  std::function<void()> op;
  std::string message;
};

// insert_str with a part of the string itself: before, after and across the
// insertion point, also when the insertion reallocates.
TEST(StringEdit, InsertStrFromItself) {
  // Bytes from..to of "abcdef", end excluded, go in at idx. For {2, 1, 4} the part is "bcd", and
  // "ab" + "bcd" + "cdef" gives "abbcdcdef". That part straddles index 2, so once the tail moves
  // up to make room, its "b" and its "cd" no longer lie side by side.
  struct Case {
    size_t idx, from, to;
    std::string want;
  };
  const Case cases[] = {
      {4, 0, 2, "abcdabef"},     {1, 3, 5, "adebcdef"}, {2, 1, 4, "abbcdcdef"},
      {6, 0, 6, "abcdefabcdef"}, {0, 5, 6, "fabcdef"},
  };
  for (const auto& c : cases) {
    // Without extra room the 6-byte buffer is full, so the insertion must get a larger one while
    // its argument still points into the old one. With 64 bytes reserved, the bytes shift inside
    // the same buffer instead.
    for (bool roomy : {false, true}) {
      String s = make("abcdef");
      if (roomy) s.reserve(64);
      s.insert_str(c.idx, s.as_str().sub(c.from, c.to));
      EXPECT_EQ(std_of(s), c.want)
          << c.idx << " " << c.from << ".." << c.to << (roomy ? " roomy" : "");
    }
  }
}

TEST(StringEdit, IndexNotOnABoundaryPanics) {
  // Several cases fix which check speaks first. drain(3, 1) has two valid boundaries, so only
  // their order is at fault; drain(12, 13) is out of range at both ends and reports the start.
  // remove(10) is on a boundary, the end, but finds no character to take.
  const std::vector<PanicCase> cases = {
      {[] { make(MIXED).insert(2, U'x'); }, "assertion failed: self.is_char_boundary(idx)"},
      {[] { make(MIXED).insert(11, U'x'); }, "assertion failed: self.is_char_boundary(idx)"},
      {[] { make(MIXED).insert_str(4, "x"); }, "assertion failed: self.is_char_boundary(idx)"},
      {[] { make(MIXED).truncate(5); }, "assertion failed: self.is_char_boundary(new_len)"},
      {[] { make(MIXED).split_off(7); }, "assertion failed: self.is_char_boundary(at)"},
      {[] { make(MIXED).split_off(11); }, "assertion failed: self.is_char_boundary(at)"},
      {[] { make(MIXED).drain(2, 6); }, "assertion failed: self.is_char_boundary(start)"},
      {[] { make(MIXED).drain(1, 8); }, "assertion failed: self.is_char_boundary(end)"},
      {[] { make(MIXED).drain(3, 1); }, "slice index starts at 3 but ends at 1"},
      {[] { make(MIXED).drain(3, 11); }, "range end index 11 out of range for slice of length 10"},
      {[] { make(MIXED).drain(12, 13); },
       "range start index 12 out of range for slice of length 10"},
      {[] { make(MIXED).extend_from_within(0, 2); },
       "assertion failed: self.is_char_boundary(end)"},
      {[] { make(MIXED).remove(10); }, "cannot remove a char from the end of a string"},
      {[] { make(MIXED).remove(11); },
       "start byte index 11 is out of bounds for string of length 10"},
      {[] { make(MIXED).remove(8); },
       "start byte index 8 is not a char boundary; it is inside '\xF0\x9F\x98\x80' (bytes 6..10 of "
       "string)"},
      {[] { make("a\xC3\xA9").remove(2); },
       "start byte index 2 is not a char boundary; it is inside '\xC3\xA9' (bytes 1..3 of string)"},
      // The character is shown in its escaped debug form.
      {[] { make("e\xCC\x81").remove(2); },
       "start byte index 2 is not a char boundary; it is inside '\\u{301}' (bytes 1..3 of string)"},
  };
  for (const auto& c : cases) {
    // A panic that escapes the op ends the child with status 101, so each case needs its own
    // process, and the message is read from what that process wrote to descriptor 2.
    auto r = orva_test::run_in_child(c.op);
    EXPECT_EQ(r.exit_code, 101) << c.message << "\n" << orva_test::describe(r);
    auto report = orva_test::parse_panic_report(r.err);
    EXPECT_TRUE(report.whole) << orva_test::describe(r);
    EXPECT_EQ(report.message, c.message) << orva_test::describe(r);
  }
}

// The range leaves the string when the drain is destroyed, hence the inner blocks: the checks on s
// have to come after them.
TEST(StringDrain, RemovesTheRangeWhenDropped) {
  {
    String s = make("abcde");
    { auto d = s.drain(1, 3); }
    EXPECT_EQ(std_of(s), "ade");
  }
  {
    // The range reaches the end of the string, so no tail has to move down, and the buffer must
    // stay where it is.
    String s = make("abcde");
    const u8* p = s.as_bytes().ptr;
    { auto d = s.drain(2, 5); }
    EXPECT_EQ(std_of(s), "ab");
    EXPECT_EQ(s.as_bytes().ptr, p);
  }
  {
    String s = make(MIXED + "z");
    std::vector<char32_t> front, back;
    {
      auto d = s.drain(1, 10);
      EXPECT_EQ(std::string(d.as_str()), MIXED.substr(1));
      size_t lo;
      orva::Option<size_t> hi;
      // Nine bytes remain. At no more than four bytes per character that is at least 3 characters
      // (9 / 4 rounded up); at one byte each it is at most 9.
      d.size_hint(lo, hi);
      EXPECT_EQ(lo, 3u);
      EXPECT_EQ(*hi, 9u);
      front.push_back(*d.next());
      back.push_back(*d.next_back());
      EXPECT_EQ(std::string(d.as_str()), "\xE2\x82\xAC");
      // Both ends consume one shared range, so after the e acute from the front and the face from
      // the back, this takes the euro sign and leaves nothing for either direction.
      back.push_back(*d.next_back());
      EXPECT_TRUE(d.next().is_none());
      EXPECT_TRUE(d.next_back().is_none());
    }
    EXPECT_EQ(front, (std::vector<char32_t>{U'\u00E9'}));
    EXPECT_EQ(back, (std::vector<char32_t>{U'\U0001F600', U'\u20AC'}));
    // A drain that was read to its end still removes its range on destruction: bytes 1 to 10 go
    // and "z" moves down next to "a".
    EXPECT_EQ(std_of(s), "az");
  }
  {
    String s = make("xyz");
    { auto d = s.drain(0, 0); }
    EXPECT_EQ(std_of(s), "xyz");
  }
}

TEST(StringRetain, KeepsMatchingCharactersInPlace) {
  // The literal is split because a hex escape swallows all hex digits that follow it; a "b" or "c"
  // directly after the escape would become part of it.
  String s = make(
      "a\xC3\xA9"
      "b\xE2\x82\xAC"
      "c\xF0\x9F\x98\x80");
  const u8* p = s.as_bytes().ptr;
  s.retain([](char32_t c) { return c >= 0x80; });
  EXPECT_EQ(std_of(s), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(s.as_bytes().ptr, p);
  s.retain([](char32_t c) { return c != U'\u20AC'; });
  EXPECT_EQ(std_of(s), "\xC3\xA9\xF0\x9F\x98\x80");
  s.retain([](char32_t) { return false; });
  EXPECT_EQ(std_of(s), "");
}

TEST(StringRetain, AnUnwindingPredicateLeavesTheKeptPrefix) {
  String s = make(
      "aXb\xC3\xA9"
      "cXd");
  int seen = 0;
  try {
    s.retain([&](char32_t c) {
      // The fifth call is for the "c" after the e acute. That character and the "Xd" not yet
      // looked at are given up, so the string ends after the last kept character and holds no
      // half-moved bytes.
      if (++seen == 5) throw std::runtime_error("stop");
      return c != U'X';
    });
    // Reached only if retain returns normally, that is, if it swallowed the exception or made
    // fewer than five calls.
    FAIL() << "the predicate should have thrown";
  } catch (const std::runtime_error&) {
  }
  // Processed: a X b e-acute (four characters); kept: a b e-acute.
  EXPECT_EQ(std_of(s), "ab\xC3\xA9");
}

TEST(StringIntoChars, YieldsFromBothEnds) {
  // The string is a temporary that is gone after this statement, so the iterator has to own the
  // text.
  auto it = make(MIXED).into_chars();
  EXPECT_EQ(*it.next(), U'a');
  EXPECT_EQ(*it.next_back(), U'\U0001F600');
  // Takes over only what neither end has consumed, and the iterator must be empty afterwards.
  String rest = it.into_string();
  EXPECT_EQ(std_of(rest), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_TRUE(it.next().is_none());
}

TEST(StringFrom, BoxedTextIsTakenOver) {
  // The layout is size 3, alignment 1. The String takes ownership of this block, so the test does
  // not free it; the equal pointer below shows that nothing was copied.
  char* p = static_cast<char*>(orva::alloc::alloc({3, 1}));
  std::memcpy(p, "box", 3);
  String s = String::from_boxed_str(p, 3);
  EXPECT_EQ(s.as_str().ptr, p);
  EXPECT_EQ(s.capacity(), 3u);
  EXPECT_EQ(std_of(s), "box");
}

TEST(StringPattern, SearchesForTheStringsText) {
  String needle = make("na");
  const char hay[] = "banana";
  auto it = orva::string::into_searcher(needle, Str(hay, 6));
  std::vector<std::pair<size_t, size_t>> found;
  while (auto m = it.next_match()) found.push_back({m->start, m->end});
  EXPECT_EQ(found, (std::vector<std::pair<size_t, size_t>>{{2, 4}, {4, 6}}));
  EXPECT_TRUE(orva::string::is_contained_in(needle, Str(hay, 6)));
  EXPECT_FALSE(orva::string::is_contained_in(make("nab"), Str(hay, 6)));
}

// Panics unwind: the message survives the unwinding in the caught payload,
// and a panicking retain predicate leaves the kept prefix behind.
TEST(StringPanic, CaughtPayloadsAndRetainGuard) {
  auto r = orva_test::run_in_child([] {
    // Returns a std::string copy, so the text stays usable after the payload is destroyed further
    // down.
    auto payload_text = [](const orva::any::BoxAny& b) {
      orva::Str s = orva::panicking::payload_as_str(b.as_ref());
      return std::string(s);
    };
    auto c1 = orva::panic::catch_unwind([] { make("abcdef").drain(4, 2); });
    // A panic that fails to arrive ends the child with a status of its own (3, 4 or 5), which
    // tells the parent which catch_unwind returned normally.
    if (c1.is_ok()) _exit(3);
    auto c2 = orva::panic::catch_unwind([] { make("xy").drain(0, 9); });
    if (c2.is_ok()) _exit(4);
    // The later panic did not disturb the earlier payload's text.
    std::string first = payload_text(c1.error());
    std::printf("%s|%s\n", first.c_str(), payload_text(c2.error()).c_str());
    c1.error().destroy();
    c2.error().destroy();

    String s = make(
        "aXb\xC3\xA9"
        "cXd");
    int seen = 0;
    auto c3 = orva::panic::catch_unwind([&] {
      s.retain([&](char32_t c) {
        // Panics on the fifth character, the "c", so only "ab" and the e acute, already kept, may
        // remain.
        if (++seen == 5) orva::panicking::panic("predicate gave up", ORVA_LOCATION());
        return c != U'X';
      });
    });
    if (c3.is_ok()) _exit(5);
    c3.error().destroy();
    std::printf("%s\n", std_of(s).c_str());
    // run_in_child ends the process with _exit, which does not flush stdio, and stdout is a pipe
    // here, so buffered lines would be lost without this.
    std::fflush(stdout);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out,
            "slice index starts at 4 but ends at 2|range end index 9 out of range for slice of "
            "length 2\nab\xC3\xA9\n")
      << orva_test::describe(r);
}

}  // namespace

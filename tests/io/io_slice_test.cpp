/*
 * Checks the bookkeeping of the I/O buffer types: how a list of slices shrinks as bytes are
 * consumed, and how BorrowedBuf tracks its initialized and filled parts. The slice tests run the
 * const and mutable types through the same cases. Calls that must panic run in a child process,
 * whose exit code and error output are then examined. The debug output of the types is compared as
 * text, which also exposes their counters.
 */
#include <gtest/gtest.h>

#include <orva/io/io_slice.hpp>

#include "support/child.hpp"

using orva::io::IoSlice;
using orva::io::IoSliceMut;

TEST(IoSlice, AdvanceSlices) {
  char a[3], b[4];
  // n is the number of bytes to consume from 3 + 4 = 7. For n = 5 the first slice is dropped whole
  // and 2 bytes come off the second, which leaves one slice of length 2.
  struct Case {
    size_t n;
    size_t left;
    size_t first_len;
  } cases[] = {{0, 2, 3}, {2, 2, 1}, {3, 1, 4}, {5, 1, 2}, {7, 0, 0}};
  for (auto& c : cases) {
    // Advancing changes both the view and the slices in the array, so each case needs a fresh
    // list.
    IoSlice list[] = {IoSlice(a, 3), IoSlice(b, 4)};
    orva::Slice<IoSlice> s(list, 2);
    IoSlice::advance_slices(s, c.n);
    ASSERT_EQ(s.len, c.left) << c.n;
    if (c.left) {
      EXPECT_EQ(s[0].len, c.first_len) << c.n;
      // Only the front moves: whatever is left must still finish at the end of b.
      EXPECT_EQ(static_cast<const char*>(s[s.len - 1].base) + s[s.len - 1].len, b + 4);
    }
    IoSliceMut mlist[] = {IoSliceMut(a, 3), IoSliceMut(b, 4)};
    orva::Slice<IoSliceMut> m(mlist, 2);
    IoSliceMut::advance_slices(m, c.n);
    ASSERT_EQ(m.len, c.left) << c.n;
    if (c.left) {
      EXPECT_EQ(m[0].len, c.first_len) << c.n;
    }
  }
  // Empty elements are always dropped.
  IoSlice with_empty[] = {IoSlice(a, 0), IoSlice(a, 0), IoSlice(b, 4)};
  orva::Slice<IoSlice> s(with_empty, 3);
  IoSlice::advance_slices(s, 0);
  EXPECT_EQ(s.len, 1u);
  EXPECT_EQ(s[0].base, b);
}

TEST(IoSlice, AdvancingTooFarPanics) {
  auto list = orva_test::run_in_child([] {
    char a[3], b[4];
    IoSlice l[] = {IoSlice(a, 3), IoSlice(b, 4)};
    orva::Slice<IoSlice> s(l, 2);
    // One byte more than the 7 the list holds.
    IoSlice::advance_slices(s, 8);
  });
  EXPECT_NE(list.exit_code, 0);
  EXPECT_NE(list.err.find("advancing io slices beyond their length"), std::string::npos)
      << orva_test::describe(list);
  auto one = orva_test::run_in_child([] {
    char a[3];
    IoSliceMut s(a, 3);
    s.advance(4);
  });
  EXPECT_NE(one.exit_code, 0);
  EXPECT_NE(one.err.find("advancing IoSlice beyond its length"), std::string::npos)
      << orva_test::describe(one);
}

#include <orva/io/borrowed_buf.hpp>

#include "support/render.hpp"

TEST(IoSlice, DebugListsTheBytes) {
  const char data[] = {1, 2, 'a'};
  EXPECT_EQ(orva_test::show<"{:?}">(IoSlice(data, 3)), "[1, 2, 97]");
  char m[2] = {0, 10};
  EXPECT_EQ(orva_test::show<"{:?}">(IoSliceMut(m, 2)), "[0, 10]");
  EXPECT_EQ(orva_test::show<"{:?}">(IoSlice(data, 0)), "[]");
}

TEST(BorrowedBuf, CursorAccountingAndDebug) {
  orva::u8 storage[16];
  auto buf = orva::io::BorrowedBuf::uninit(storage, 16);
  EXPECT_EQ(orva_test::show<"{:?}">(buf), "BorrowedBuf { init: 0, filled: 0, capacity: 16 }");
  auto c = buf.unfilled();
  c.append(orva::Bytes("abc", 3));
  EXPECT_EQ(c.written(), 3u);
  EXPECT_EQ(c.capacity(), 13u);
  EXPECT_EQ(orva_test::show<"{:?}">(buf), "BorrowedBuf { init: 3, filled: 3, capacity: 16 }");
  // ensure_init zeroes the 13 bytes not yet initialized, so the last byte of storage reads 0 and
  // the initialized count reaches 16.
  auto tail = buf.unfilled().ensure_init();
  EXPECT_EQ(tail.len, 13u);
  EXPECT_EQ(storage[15], 0);
  EXPECT_EQ(buf.init_len(), 16u);
  // Clearing resets only the filled count. The initialized count stays at 16, so later users need
  // not zero the bytes again.
  buf.clear();
  EXPECT_EQ(orva_test::show<"{:?}">(buf), "BorrowedBuf { init: 16, filled: 0, capacity: 16 }");
  auto r = orva_test::run_in_child([] {
    orva::u8 s[2];
    auto b = orva::io::BorrowedBuf::uninit(s, 2);
    b.unfilled().advance(3);
  });
  EXPECT_NE(r.exit_code, 0);
}

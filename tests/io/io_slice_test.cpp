#include <gtest/gtest.h>

#include <orva/io/io_slice.hpp>

#include "support/child.hpp"

using orva::io::IoSlice;
using orva::io::IoSliceMut;

TEST(IoSlice, AdvanceSlices) {
  char a[3], b[4];
  struct Case {
    size_t n;
    size_t left;
    size_t first_len;
  } cases[] = {{0, 2, 3}, {2, 2, 1}, {3, 1, 4}, {5, 1, 2}, {7, 0, 0}};
  for (auto& c : cases) {
    IoSlice list[] = {IoSlice(a, 3), IoSlice(b, 4)};
    orva::Slice<IoSlice> s(list, 2);
    IoSlice::advance_slices(s, c.n);
    ASSERT_EQ(s.len, c.left) << c.n;
    if (c.left) {
      EXPECT_EQ(s[0].len, c.first_len) << c.n;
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
    IoSlice::advance_slices(s, 8);
  });
  EXPECT_NE(list.exit_code, 0);
  EXPECT_NE(list.err.find("advancing io slices beyond their length"), std::string::npos) << orva_test::describe(list);
  auto one = orva_test::run_in_child([] {
    char a[3];
    IoSliceMut s(a, 3);
    s.advance(4);
  });
  EXPECT_NE(one.exit_code, 0);
  EXPECT_NE(one.err.find("advancing IoSlice beyond its length"), std::string::npos) << orva_test::describe(one);
}

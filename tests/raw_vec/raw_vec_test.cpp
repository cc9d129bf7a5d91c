// Growth of growable buffers and the reservation errors.
#include <gtest/gtest.h>

#include <vector>

#include <orva/fmt/args.hpp>
#include <orva/raw_vec.hpp>

#include "support/sink.hpp"
#include "support/child.hpp"

using orva::usize;
using orva::raw_vec::ElemLayout;
using orva::raw_vec::RawVecInner;
using orva::raw_vec::TryReserveError;

namespace {

// Drives RawVecInner with explicit element layouts, then checks the layout arithmetic and error
// texts that go with it. pushes plays the part of a vector's push loop: the caller keeps the
// length, RawVecInner keeps the pointer and capacity, and the element layout is passed again to
// each call that grows or frees. The result is the starting capacity followed by the capacity
// after each growth.
std::vector<usize> pushes(ElemLayout elem, int n) {
  RawVecInner v = RawVecInner::new_in(elem.align);
  std::vector<usize> caps{v.cap};
  usize len = 0;
  for (int i = 0; i < n; ++i) {
    // Growth happens only when the buffer is full, so 20 one-byte pushes grow at lengths 0, 8 and
    // 16 and record 8, 16 and 32.
    if (len == v.cap) {
      v.grow_one(elem);
      caps.push_back(v.cap);
    }
    ++len;
  }
  v.deallocate(elem);
  return caps;
}

}  // namespace

// The first growth depends on the element size: 8 slots for 1 byte, 4 for 16 and 1024 bytes, 1 for
// 1025 and 2000. Later growths double, so with 1025-byte elements the third push finds length 2
// equal to capacity 2 and grows to 4.
TEST(RawVec, GrowthFromEmptyByElementSize) {
  EXPECT_EQ(pushes({1, 1}, 20), (std::vector<usize>{0, 8, 16, 32}));
  EXPECT_EQ(pushes({16, 8}, 5), (std::vector<usize>{0, 4, 8}));
  EXPECT_EQ(pushes({1024, 8}, 5), (std::vector<usize>{0, 4, 8}));
  EXPECT_EQ(pushes({1025, 8}, 3), (std::vector<usize>{0, 1, 2, 4}));
  EXPECT_EQ(pushes({2000, 8}, 3), (std::vector<usize>{0, 1, 2, 4}));
}

TEST(RawVec, ReserveTakesTheLargerOfDoubleAndRequired) {
  ElemLayout b{1, 1};
  RawVecInner v = RawVecInner::new_in(1);
  v.reserve(0, 3, b);
  EXPECT_EQ(v.cap, 8u);  // minimum non-zero capacity
  // Needs 9 slots, and twice 8 is larger.
  v.reserve(8, 1, b);
  EXPECT_EQ(v.cap, 16u);  // doubled
  // Needs 16 + 100 = 116 slots, against 32 from doubling.
  v.reserve(16, 100, b);
  EXPECT_EQ(v.cap, 116u);  // required beats double
  void* before = v.ptr;
  // 10 + 106 is exactly the capacity, the last request that fits without growth.
  v.reserve(10, 106, b);  // fits: nothing happens
  EXPECT_EQ(v.cap, 116u);
  EXPECT_EQ(v.ptr, before);
  v.deallocate(b);
}

TEST(RawVec, ZeroSizedElementsNeverAllocate) {
  RawVecInner v = RawVecInner::new_in(4);
  // The argument is the element size. At zero the capacity reads as SIZE_MAX, so there is nothing
  // larger to grow to and grow_amortized answers CapacityOverflow.
  EXPECT_EQ(v.capacity(0), SIZE_MAX);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v.ptr), 4u);
  auto r = v.grow_amortized(0, 1, {0, 4});
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind, TryReserveError::Kind::CapacityOverflow);
}

TEST(RawVec, OverflowCases) {
  struct Case {
    ElemLayout elem;
    usize len, additional;
  } cases[] = {
      {{1, 1}, 8, SIZE_MAX - 7},                    // len + additional wraps
      {{8, 8}, 0, usize{1} << 61},                  // byte size 2^64: high half set
      {{1, 1}, 0, usize{1} << 63},                  // above 2^63 - align
      {{4, 4}, 0, ((usize{1} << 63) - 4) / 4 + 1},  // one element past 2^63 - 4 bytes
  };
  for (auto& c : cases) {
    RawVecInner v = RawVecInner::new_in(c.elem.align);
    // Makes the capacity equal to len, so that try_reserve has no spare room and must compute a
    // new size. In the rows with len 0 this asks for no slots.
    v.reserve(0, c.len, c.elem);
    auto r = v.try_reserve(c.len, c.additional, c.elem);
    ASSERT_TRUE(r.is_err()) << c.elem.size << " " << c.additional;
    EXPECT_EQ(r.error().kind, TryReserveError::Kind::CapacityOverflow);
    v.deallocate(c.elem);
  }
}

TEST(RawVec, TryAllocateInRecordsZeroForZeroBytes) {
  auto r = RawVecInner::try_allocate_in(0, false, {8, 8});
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value().cap, 0u);
  // With nothing allocated the pointer is just the alignment, so this buffer needs no deallocate.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r.value().ptr), 8u);
  auto z = RawVecInner::try_allocate_in(64, true, {1, 1});
  ASSERT_TRUE(z.is_ok());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<unsigned char*>(z.value().ptr)[i], 0);
  z.value().deallocate({1, 1});
  // 2^62 elements of 4 bytes make 2^64 bytes, so the size itself overflows and the error is not
  // AllocError.
  auto big = RawVecInner::try_allocate_in(usize{1} << 62, false, {4, 4});
  ASSERT_TRUE(big.is_err());
  EXPECT_EQ(big.error().kind, TryReserveError::Kind::CapacityOverflow);
}

TEST(RawVec, AllocationFailureCarriesTheLayout) {
  // 2^62 bytes passes the layout check but no allocator can serve it.
  RawVecInner v = RawVecInner::new_in(8);
  auto r = v.try_reserve(0, usize{1} << 59, {8, 8});
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind, TryReserveError::Kind::AllocError);
  // The error keeps the refused request: 2^59 elements of 8 bytes are 2^62 bytes.
  EXPECT_EQ(r.error().layout.size, usize{1} << 62);
  EXPECT_EQ(r.error().layout.align, 8u);
  EXPECT_EQ(v.cap, 0u);  // unchanged on failure
}

TEST(Layout, ValidityAndReferenceCountedLayouts) {
  using orva::alloc::Layout;
  EXPECT_TRUE(Layout::from_size_align(0, 1).is_ok());
  // The size must stay below 2^63 after rounding up to the alignment: 2^63 - 8 is already a
  // multiple of 8, while 2^63 - 7 rounds up to 2^63. Alignments 0 and 12 fail because they are not
  // powers of two.
  EXPECT_TRUE(Layout::from_size_align((usize{1} << 63) - 8, 8).is_ok());
  EXPECT_TRUE(Layout::from_size_align((usize{1} << 63) - 7, 8).is_err());
  EXPECT_TRUE(Layout::from_size_align(8, 0).is_err());
  EXPECT_TRUE(Layout::from_size_align(8, 12).is_err());
  struct Case {
    Layout value, expect;
  } cases[] = {{{1, 1}, {24, 8}},
               {{0, 32}, {32, 32}},
               {{8, 8}, {24, 8}},
               {{17, 16}, {48, 16}},
               {{0, 1}, {16, 8}}};
  // Both counted layouts put a 16-byte header, aligned to 8, before the value. For {17, 16} the
  // value runs from 16 to 33 and the total is padded to 48; for {0, 32} the value's offset rises
  // to 32, which is also the whole size.
  for (auto& c : cases) {
    EXPECT_EQ(orva::rc::rc_inner_layout_for_value_layout(c.value), c.expect)
        << c.value.size << "/" << c.value.align;
    EXPECT_EQ(orva::sync::arcinner_layout_for_value_layout(c.value), c.expect);
  }
}

TEST(AllocErrors, DisplayTexts) {
  using orva::fmt::Display;
  TryReserveError overflow = TryReserveError::overflow();
  TryReserveError failed = TryReserveError::alloc_failed({64, 8});
  orva::alloc::LayoutError layout;
  orva::alloc::AllocError alloc;
  EXPECT_EQ(
      orva_test::render(ORVA_FORMAT_ARGS("{}", overflow)),
      "memory allocation failed because the computed capacity exceeded the collection's maximum");
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{}", failed)),
            "memory allocation failed because the memory allocator returned an error");
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{}|{:?}", layout, layout)),
            "invalid parameters to Layout::from_size_align|LayoutError");
  EXPECT_EQ(orva_test::render(ORVA_FORMAT_ARGS("{}", alloc)), "memory allocation failed");
}

TEST(Layout, AReferenceCountedLayoutTooLargePanics) {
  // A child process takes the panic, so its exit code and message can be examined. The value
  // layout is valid by itself, but the header brings 2^63 - 16 up to 2^63, too large for alignment
  // 8.
  auto r = orva_test::run_in_child([] {
    (void)orva::rc::rc_inner_layout_for_value_layout({(usize{1} << 63) - 16, 8});
  });
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("called `Result::unwrap()` on an `Err` value: LayoutError\n"),
            std::string::npos)
      << r.err;
}

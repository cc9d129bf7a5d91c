// The writer protocols over scripted writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/io/write.hpp>

#include "support/child.hpp"
#include "support/panic_report.hpp"

using orva::Bytes;
using orva::io::ErrorKind;
using orva::io::IoSlice;

namespace {

// Accepts at most `per_call` bytes per call; `zero_after` calls succeed
// before it starts returning 0; every other call fails with Interrupted
// when `interrupt` is set.
struct Scripted {
  size_t per_call = SIZE_MAX;
  size_t zero_after = SIZE_MAX;
  bool interrupt = false;
  bool toggle = false;
  std::string out;
  // Length offered on each write, recorded before an interruption or a zero return, so the tests
  // can read the retry pattern from it.
  std::vector<size_t> calls;

  orva::io::Result<orva::usize> write(Bytes b) {
    calls.push_back(b.len);
    // `toggle` flips on each call while `interrupt` is set, so calls 1, 3, 5 and so on fail and
    // the ones between go through. An interrupted call leaves `zero_after` as it was.
    if (interrupt && (toggle = !toggle))
      return orva::Err{orva::io::Error::from_kind(ErrorKind::Interrupted)};
    // Checked before the decrement, since an unsigned count of 0 would wrap to SIZE_MAX.
    if (zero_after == 0) return orva::usize(0);
    --zero_after;
    size_t n = std::min(b.len, per_call);
    out.append(reinterpret_cast<const char*>(b.ptr), n);
    return n;
  }
  orva::io::Result<void> flush() { return {}; }
};

// Adds gathered writes to the script. They share `per_call`, `zero_after` and `out` with the plain
// write, but ignore `interrupt` and log list lengths instead of `calls`.
struct Vectored : Scripted {
  std::vector<size_t> list_lengths;
  orva::io::Result<orva::usize> write_vectored(orva::Slice<const IoSlice> bufs) {
    list_lengths.push_back(bufs.len);
    // One budget covers the whole list, so a call can end in the middle of an element.
    size_t budget = per_call, total = 0;
    if (zero_after == 0) return orva::usize(0);
    --zero_after;
    for (size_t i = 0; i < bufs.len && budget > 0; ++i) {
      size_t n = std::min(bufs[i].len, budget);
      out.append(static_cast<const char*>(bufs[i].base), n);
      budget -= n;
      total += n;
    }
    return total;
  }
  bool is_write_vectored() const { return true; }
};

}  // namespace

TEST(WriteAll, OneByteAtATimeAndInterruptions) {
  Scripted w;
  w.per_call = 1;
  w.interrupt = true;
  auto r = orva::io::as_dyn_write(w).write_all(Bytes("hello", 5));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(w.out, "hello");
  // Each length appears twice: the interrupted attempt, then the retry with the same bytes, which
  // takes one.
  EXPECT_EQ(w.calls, (std::vector<size_t>{5, 5, 4, 4, 3, 3, 2, 2, 1, 1}));
}

TEST(WriteAll, ZeroIsWriteZeroAndEmptyMakesNoCall) {
  Scripted w;
  w.zero_after = 2;
  w.per_call = 2;
  // Two calls take "ab" and "cd"; the third returns 0 with "ef" still left, which becomes
  // WriteZero. The four bytes already taken stay written.
  auto r = orva::io::as_dyn_write(w).write_all(Bytes("abcdef", 6));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::WriteZero);
  EXPECT_EQ(r.error().message_record()->message, orva::Str("failed to write whole buffer"));
  EXPECT_EQ(w.out, "abcd");

  Scripted e;
  EXPECT_TRUE(orva::io::as_dyn_write(e).write_all(Bytes()).is_ok());
  EXPECT_TRUE(e.calls.empty());
}

TEST(WriteAll, OtherErrorsAreReturned) {
  struct Failing {
    // Only Interrupted is retried; EPIPE ends the loop and keeps its OS code.
    orva::io::Result<orva::usize> write(Bytes) {
      return orva::Err{orva::io::Error::from_raw_os_error(EPIPE)};
    }
    orva::io::Result<void> flush() { return {}; }
  } f;
  auto r = orva::io::as_dyn_write(f).write_all(Bytes("x", 1));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().raw_os_error().value_or(0), EPIPE);
}

TEST(WriteAll, AWriterClaimingMoreThanItWasGivenPanics) {
  // Takes `honest` bytes on its first call, then claims one byte more than
  // it was offered.
  struct Liar {
    size_t honest;
    orva::io::Result<orva::usize> write(Bytes b) {
      if (honest != 0) {
        size_t n = honest;
        honest = 0;
        return n;
      }
      // With `honest` 0 this claims 6 of 5 bytes; with 2, three bytes are left and it claims 4.
      return b.len + 1;
    }
    orva::io::Result<void> flush() { return {}; }
  };
  // Reported as slicing what was left past its end, buf[n..].
  const struct {
    size_t honest;
    const char* message;
  } cases[] = {
      {0, "range start index 6 out of range for slice of length 5"},
      {2, "range start index 4 out of range for slice of length 3"},
  };
  for (const auto& c : cases) {
    // The panic ends the process, so each case runs in a child and is judged by exit code and
    // report.
    auto r = orva_test::run_in_child([&] {
      Liar l{c.honest};
      (void)orva::io::as_dyn_write(l).write_all(Bytes("hello", 5));
    });
    EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
    auto report = orva_test::parse_panic_report(r.err);
    EXPECT_TRUE(report.whole) << orva_test::describe(r);
    EXPECT_EQ(report.message, c.message) << orva_test::describe(r);
  }
}

TEST(WriteAllVectored, ConsumesTheListAcrossPartialWrites) {
  Vectored w;
  w.per_call = 3;
  char a[] = "ab", b[] = "cdef", c[] = "g";
  IoSlice list[] = {IoSlice(a, 0), IoSlice(a, 2), IoSlice(b, 0), IoSlice(b, 4), IoSlice(c, 1)};
  orva::Slice<IoSlice> s(list, 5);
  // Three bytes per call: the first takes "ab" and "c", the second "def", the third "g". The empty
  // element between "ab" and "cdef" is dropped on the way, so the lists are 4, 2 and 1 long. The
  // caller's slice `s` is advanced in place and ends empty.
  auto r = orva::io::as_dyn_write(w).write_all_vectored(s);
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(w.out, "abcdefg");
  EXPECT_EQ(s.len, 0u);
  // Leading empty elements were dropped before the first call.
  EXPECT_EQ(w.list_lengths, (std::vector<size_t>{4, 2, 1}));

  Vectored empty;
  IoSlice none[] = {IoSlice(a, 0), IoSlice(b, 0)};
  orva::Slice<IoSlice> e(none, 2);
  // A list holding only empty elements is already done; it succeeds without a call.
  EXPECT_TRUE(orva::io::as_dyn_write(empty).write_all_vectored(e).is_ok());
  EXPECT_TRUE(empty.list_lengths.empty());

  Vectored zero;
  zero.zero_after = 0;
  IoSlice one[] = {IoSlice(a, 2)};
  orva::Slice<IoSlice> z(one, 1);
  auto zr = orva::io::as_dyn_write(zero).write_all_vectored(z);
  ASSERT_TRUE(zr.is_err());
  EXPECT_EQ(zr.error().kind(), ErrorKind::WriteZero);
}

TEST(WriteVectored, DefaultWritesTheFirstNonEmptyBuffer) {
  Scripted w;
  char a[] = "xyz";
  IoSlice list[] = {IoSlice(a, 0), IoSlice(a + 1, 2), IoSlice(a, 3)};
  // One write of the second buffer; the third is left for the caller.
  auto r = orva::io::as_dyn_write(w).write_vectored(orva::Slice<const IoSlice>(list, 3));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(w.out, "yz");
  EXPECT_FALSE(orva::io::as_dyn_write(w).is_write_vectored());
}

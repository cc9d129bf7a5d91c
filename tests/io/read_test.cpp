// The reader protocols over scripted readers.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <orva/io/read.hpp>
#include <orva/string.hpp>

#include "support/child.hpp"
#include "support/panic_report.hpp"

using orva::MutBytes;
using orva::io::Error;
using orva::io::ErrorKind;
using orva::vec::Vec;

namespace {

// One scripted step: a chunk of data (returned as far as the buffer allows;
// the rest stays for the next call), an error kind, or end of input.
struct Step {
  // Shrinks from the front as reads consume it. A step that starts empty and is not an error gives
  // one read of 0 bytes.
  std::string data;
  bool is_error = false;
  // Used only when is_error is set.
  ErrorKind kind = ErrorKind::Other;
  static Step bytes(std::string s) { return Step{std::move(s)}; }
  static Step error(ErrorKind k) { return Step{"", true, k}; }
};

// Plays its steps in order, at most one per read call, so step boundaries become short reads. Once
// the script has run out, each further read returns 0, the end of input.
struct Scripted {
  std::deque<Step> steps;
  // The size of the buffer offered in each call, in order. Tests compare it to see how the
  // protocol under test sized its reads.
  std::vector<size_t> requests;
  // Returned unchanged by size_hint and never checked against the steps, so a test can give a hint
  // that is far off. Empty means no hint.
  orva::Option<orva::usize> hint;

  orva::io::Result<orva::usize> read(MutBytes b) {
    // Logged before the outcome is decided, so calls that fail or find the end are recorded too.
    requests.push_back(b.len);
    if (steps.empty()) return orva::usize(0);
    Step& s = steps.front();
    if (s.is_error) {
      // The kind is copied first because pop_front destroys the step that s refers to.
      ErrorKind k = s.kind;
      // An error is delivered once, so a caller that retries goes on to the next step.
      steps.pop_front();
      return orva::Err{Error::from_kind(k)};
    }
    // Takes bytes from the front step only, even if the buffer has room for more.
    size_t n = std::min(b.len, s.data.size());
    std::memcpy(b.ptr, s.data.data(), n);
    s.data.erase(0, n);
    // A step with bytes left stays at the front, and the next read continues in it.
    if (s.data.empty()) steps.pop_front();
    return n;
  }
  orva::Option<orva::usize> size_hint() { return hint; }
};

std::string contents(const Vec<orva::u8>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.len());
}

// The letters repeat every 23 bytes, which shares no factor with 37 or with a power of two, so a
// block shifted by such a size does not match.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

}  // namespace

TEST(ReadExact, FillsAcrossShortReadsAndRetriesInterrupted) {
  Scripted r{{Step::bytes("ab"), Step::error(ErrorKind::Interrupted), Step::bytes("c"),
              Step::bytes("defg")}};
  orva::u8 buf[5];
  auto res = orva::io::as_dyn_read(r).read_exact(MutBytes(buf, 5));
  ASSERT_TRUE(res.is_ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "abcde");
  // Asks for 5 and gets "ab", asks for 3 and is interrupted, asks for the same 3 again and gets
  // "c", then asks for 2 and gets "de". "fg" stays in the script.
  EXPECT_EQ(r.requests, (std::vector<size_t>{5, 3, 3, 2}));
}

TEST(ReadExact, EarlyEndAndErrors) {
  {
    Scripted r{{Step::bytes("ab")}};
    orva::u8 buf[5];
    // The second read returns 0 with 3 bytes still missing, which is what turns into
    // UnexpectedEof.
    auto res = orva::io::as_dyn_read(r).read_exact(MutBytes(buf, 5));
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind(), ErrorKind::UnexpectedEof);
    // Comparing addresses checks that the error refers to the shared static record, not to an
    // equal copy.
    EXPECT_EQ(res.error().message_record(), &orva::io::messages::FAILED_TO_FILL_WHOLE_BUFFER);
    EXPECT_EQ(res.error().message_record()->message, orva::Str("failed to fill whole buffer"));
  }
  {
    // Only Interrupted is retried. Another kind ends the read and reaches the caller unchanged.
    Scripted r{{Step::bytes("a"), Step::error(ErrorKind::BrokenPipe)}};
    orva::u8 buf[5];
    auto res = orva::io::as_dyn_read(r).read_exact(MutBytes(buf, 5));
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind(), ErrorKind::BrokenPipe);
  }
  {
    Scripted r{{Step::bytes("a")}};
    auto res = orva::io::as_dyn_read(r).read_exact(MutBytes(nullptr, 0));
    EXPECT_TRUE(res.is_ok());
    EXPECT_TRUE(r.requests.empty());  // an empty range makes no call
  }
}

TEST(ReadBufExact, FillsTheCursorOrReportsEof) {
  orva::u8 storage[6];
  {
    Scripted r{{Step::bytes("abc"), Step::error(ErrorKind::Interrupted), Step::bytes("defgh")}};
    auto buf = orva::io::BorrowedBuf::uninit(storage, 6);
    ASSERT_TRUE(orva::io::as_dyn_read(r).read_buf_exact(buf.unfilled()).is_ok());
    EXPECT_EQ(buf.len(), 6u);
    // Six bytes of room take "abc" and the first three of "defgh".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), 6), "abcdef");
  }
  {
    Scripted r{{Step::bytes("abc")}};
    auto buf = orva::io::BorrowedBuf::uninit(storage, 6);
    auto res = orva::io::as_dyn_read(r).read_buf_exact(buf.unfilled());
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind(), ErrorKind::UnexpectedEof);
    // The three bytes read before the end stay counted as filled although the call failed. The
    // cursor was a temporary, so its progress has to be recorded in buf itself.
    EXPECT_EQ(buf.len(), 3u);
  }
  {
    Scripted r{{Step::bytes("abc")}};
    // With no capacity the cursor is already full, so the reader is not called.
    auto buf = orva::io::BorrowedBuf::uninit(storage, 0);
    EXPECT_TRUE(orva::io::as_dyn_read(r).read_buf_exact(buf.unfilled()).is_ok());
    EXPECT_TRUE(r.requests.empty());
  }
}

TEST(ReadToEnd, OddChunksInterruptsAndEarlyErrorsKeepEverythingRead) {
  const std::string data = pattern(20000);
  std::deque<Step> steps;
  for (size_t i = 0; i < data.size(); i += 37) {
    steps.push_back(Step::bytes(data.substr(i, 37)));
    // i grows by 37, so it is a multiple of 5 at every fifth chunk, starting with the first.
    if (i % 5 == 0) steps.push_back(Step::error(ErrorKind::Interrupted));
  }
  Scripted r{steps};
  Vec<orva::u8> v;
  auto res = orva::io::as_dyn_read(r).read_to_end(v);
  ASSERT_TRUE(res.is_ok());
  EXPECT_EQ(res.value(), data.size());
  EXPECT_EQ(contents(v), data);

  Scripted failing{
      {Step::bytes("hello"), Step::bytes(pattern(100)), Step::error(ErrorKind::ConnectionReset)}};
  Vec<orva::u8> w;
  // Starts with content in the vector to show that read_to_end appends and that an error leaves
  // the old bytes in place.
  w.extend_from_slice(orva::Slice<const orva::u8>(reinterpret_cast<const orva::u8*>("pre:"), 4));
  auto bad = orva::io::as_dyn_read(failing).read_to_end(w);
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(bad.error().kind(), ErrorKind::ConnectionReset);
  // Everything delivered before the error is kept: 4 + 5 + 100 bytes.
  EXPECT_EQ(contents(w), "pre:hello" + pattern(100));
}

TEST(ReadToEnd, ReadSizesFollowTheHint) {
  struct Case {
    // In these cases a nonzero hint ends up rounded to a multiple of 8192: 100 gives 8192, and
    // 20000 gives 3 * 8192 = 24576. Zero also ends at 8192.
    orva::Option<orva::usize> hint;
    size_t max_request;  // every request after the first probe
  } cases[] = {{orva::usize(100), 8192}, {orva::usize(20000), 24576}, {orva::usize(0), 8192}};
  for (auto& c : cases) {
    // The 200000 bytes exceed each hint by far, so the reads can reach their limit. A hint that is
    // too small shapes the requests but does not cut the data short.
    Scripted r{{Step::bytes(pattern(200000))}, {}, c.hint};
    Vec<orva::u8> v;
    auto res = orva::io::as_dyn_read(r).read_to_end(v);
    ASSERT_TRUE(res.is_ok());
    EXPECT_EQ(res.value(), 200000u);
    size_t biggest = 0;
    for (size_t q : r.requests) biggest = std::max(biggest, q);
    // Equality shows that the limit is reached and that it holds for the whole input, even as the
    // vector's spare room grows.
    EXPECT_EQ(biggest, c.max_request) << (c.hint ? *c.hint : 0);
    if (*c.hint == 0) {
      EXPECT_EQ(r.requests[0], 32u);  // a zero hint probes first
    }
  }
  // Without a hint only the first main read is limited.
  Scripted r{{Step::bytes(pattern(200000))}};
  Vec<orva::u8> v;
  ASSERT_TRUE(orva::io::as_dyn_read(r).read_to_end(v).is_ok());
  size_t biggest = 0;
  for (size_t q : r.requests) biggest = std::max(biggest, q);
  // The request size is allowed to grow once the reader has filled what it was offered.
  EXPECT_GT(biggest, 8192u);
}

// The counts come from a helper program, run once per case, that prints its reads, its heap calls
// and the final state of the vector. Comparing the text exactly makes one extra read or allocation
// a failure.
TEST(ReadToEnd, ReadAndAllocationCountsAreFixed) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // DATA CHUNK CAP HINT INTR
    // Each entry is bytes asked for, then bytes received. A vector with fewer than 32 spare bytes
    // is probed with 32 first, as with capacity 5, while capacity 100 is read into directly. If
    // the data exactly fills the original capacity, another probe looks for the end.
    const char* reads;
    // In the odd chunks case growth from 8 gives max(16, 40) = 40. That leaves 32 spare bytes, and
    // the requests then shrink by what arrives: 32, 25, 18, 11, 10. The last one finds the end
    // with room to spare, so no further probe is made.
    const char* heap;
    const char* result;
  } cases[] = {
      {"empty input, empty vector",
       {"0", "1000000", "0", "-", "0"},
       "reads 32:0\n",
       "heap none\n",
       "result=0 len=0 cap=0 intact=1\n"},
      {"exactly sized by reservation",
       {"100", "1000000", "100", "-", "0"},
       "reads 100:100 32:0\n",
       "heap none\n",
       "result=100 len=100 cap=100 intact=1\n"},
      {"small exact vector probes twice",
       {"5", "1000000", "5", "-", "0"},
       "reads 32:5 32:0\n",
       "heap none\n",
       "result=5 len=5 cap=5 intact=1\n"},
      {"interrupted probes are retried",
       {"5", "1000000", "5", "-", "1"},
       "reads 32:EINTR 32:5 32:EINTR 32:0\n",
       "heap none\n",
       "result=5 len=5 cap=5 intact=1\n"},
      // probe 7 bytes (vector grows to 8), read the 1 spare byte, then grow
      // by max(2 * cap, cap + 32) and read with no limit.
      {"odd chunks",
       {"30", "7", "0", "-", "0"},
       "reads 32:7 1:1 32:7 25:7 18:7 11:1 10:0\n",
       "heap alloc:8 realloc:8>40\n",
       "result=30 len=30 cap=40 intact=1\n"},
      {"exact hint",
       {"100", "1000000", "100", "100", "0"},
       "reads 100:100 32:0\n",
       "heap none\n",
       "result=100 len=100 cap=100 intact=1\n"},
  };
  for (auto& c : cases) {
    std::vector<std::string> args = {"rte"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = orva_test::run_child(
        orva_test::ChildSpec{.program = orva_test::program_path("io_alloc_count"), .args = args});
    ASSERT_EQ(r.exit_code, 0) << c.name << "\n" << orva_test::describe(r);
    EXPECT_EQ(r.out, std::string(c.reads) + c.heap + c.result) << c.name;
  }
}

TEST(ReadToEnd, FailedGrowthIsOutOfMemoryAndKeepsTheBytes) {
  // Allocations above 100 bytes fail here. The probe's 32 bytes need a block of 32, the next 32
  // bytes a block of 64, and doubling to 128 is refused. The 64 bytes already read remain in the
  // vector.
  auto r = orva_test::run_child(
      orva_test::ChildSpec{.program = orva_test::program_path("io_alloc_count"),
                           .args = {"rte", "100000", "1000000", "0", "-", "0"},
                           .env = {{"IO_ALLOC_FAIL_ABOVE", "100"}}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  // kind 38 is OutOfMemory
  EXPECT_EQ(r.out,
            "reads 32:32 32:32\n"
            "heap alloc:32 realloc:32>64 fail:128\n"
            "result=err kind=38 len=64 cap=64 intact=1\n");
}

TEST(ReadToString, KeepsOnlyValidNewBytes) {
  {
    Scripted r{{Step::bytes("h\xC3\xA9llo")}};
    orva::string::String s = orva::string::String::from("pre ");
    auto res = orva::io::as_dyn_read(r).read_to_string(s);
    ASSERT_TRUE(res.is_ok());
    // Counts bytes, not characters: the accented letter takes two, so 1 + 2 + 3 = 6. The four
    // bytes already in the string are not included.
    EXPECT_EQ(res.value(), 6u);
    EXPECT_EQ(std::string(s.as_str().ptr, s.len()), "pre h\xC3\xA9llo");
  }
  {
    Scripted r{{Step::bytes("ok\xFF")}};
    orva::string::String s = orva::string::String::from("pre");
    auto res = orva::io::as_dyn_read(r).read_to_string(s);
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(res.error().message_record()->message,
              orva::Str("stream did not contain valid UTF-8"));
    // The append is undone as a whole: the valid "ok" before the bad byte is dropped too, and the
    // string returns to its old content.
    EXPECT_EQ(std::string(s.as_str().ptr, s.len()), "pre");
  }
  {
    // The reader's own error wins over the encoding error.
    Scripted r{{Step::bytes("\xFF"), Step::error(ErrorKind::TimedOut)}};
    orva::string::String s;
    auto res = orva::io::as_dyn_read(r).read_to_string(s);
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind(), ErrorKind::TimedOut);
    // The error kind comes from the reader, but the invalid byte must still not end up in the
    // string.
    EXPECT_EQ(s.len(), 0u);
  }
  {
    // Valid bytes read before an error are kept.
    Scripted r{{Step::bytes("abc"), Step::error(ErrorKind::TimedOut)}};
    orva::string::String s;
    auto res = orva::io::as_dyn_read(r).read_to_string(s);
    ASSERT_TRUE(res.is_err());
    // The encoding check also runs when the read failed, and what passes it stays in the string
    // beside the error.
    EXPECT_EQ(std::string(s.as_str().ptr, s.len()), "abc");
  }
}

TEST(ReadVectored, DefaultReadsIntoTheFirstNonEmptyBuffer) {
  Scripted r{{Step::bytes("abcdef")}};
  char a[1], b[4];
  // The empty first element has to be skipped: a read into it would return 0 and look like the end
  // of input.
  orva::io::IoSliceMut list[3] = {orva::io::IoSliceMut(a, 0), orva::io::IoSliceMut(b, 4),
                                  orva::io::IoSliceMut(a, 1)};
  auto res = orva::io::as_dyn_read(r).read_vectored(orva::Slice<orva::io::IoSliceMut>(list, 3));
  ASSERT_TRUE(res.is_ok());
  // One read is made, bounded by the 4 bytes of b. "ef" stays unread although the last element
  // still has room for a byte.
  EXPECT_EQ(res.value(), 4u);
  EXPECT_EQ(std::string(b, 4), "abcd");
}

TEST(ReadExact, AReaderClaimingMoreThanItWasGivenPanics) {
  // Writes nothing and claims one byte more than the buffer holds. If the count were believed, the
  // caller would treat memory past the buffer as filled.
  struct Liar {
    orva::io::Result<orva::usize> read(MutBytes b) { return b.len + 1; }
  };
  // Reported as slicing the buffer past its end, buf[n..] of the length
  // offered: 4 for the exact read, 6 for the cursor, the 32-byte probe for
  // read_to_end.
  const struct {
    std::function<void(orva::io::DynRead)> op;
    const char* message;
  } cases[] = {
      {[](orva::io::DynRead r) {
         // Offered 4 bytes, the reader claims 5, so the remaining range would start at index 5.
         orva::u8 buf[4];
         (void)r.read_exact(MutBytes(buf, 4));
       },
       "range start index 5 out of range for slice of length 4"},
      {[](orva::io::DynRead r) {
         orva::u8 storage[6];
         auto buf = orva::io::BorrowedBuf::uninit(storage, 6);
         (void)r.read_buf(buf.unfilled());
       },
       "range start index 7 out of range for slice of length 6"},
      {[](orva::io::DynRead r) {
         // An empty vector has no spare room, so the first call is the 32-byte probe, and the
         // claim is 33.
         Vec<orva::u8> v;
         (void)r.read_to_end(v);
       },
       "range start index 33 out of range for slice of length 32"},
  };
  for (const auto& c : cases) {
    // A panic ends the process, so each case gets its own child, and the message is taken from its
    // error output.
    auto r = orva_test::run_in_child([&] {
      Liar l;
      c.op(orva::io::as_dyn_read(l));
    });
    EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
    auto report = orva_test::parse_panic_report(r.err);
    EXPECT_TRUE(report.whole) << orva_test::describe(r);
    EXPECT_EQ(report.message, c.message) << orva_test::describe(r);
  }
}

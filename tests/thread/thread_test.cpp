// Thread handles: reference counts, names and their conversion.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <orva/fmt/args.hpp>
#include <orva/raw_vec.hpp>
#include <orva/thread/thread.hpp>

#include "support/sink.hpp"
#include "support/child.hpp"
#include "support/panic_report.hpp"

using orva::thread::id::ThreadId;
using orva::thread::thread::OwnedBytes;
using orva::thread::thread::Thread;
using orva::thread::thread::ThreadNameString;

namespace {

// Builds a byte buffer with a chosen amount of spare capacity, so the cases can cover both a
// buffer that already has room for the NUL and one that must grow. The copy is skipped for an
// empty string, which may come with no storage at all.
OwnedBytes owned(const std::string& s, size_t extra_capacity = 0) {
  auto buf = orva::raw_vec::RawVecInner::with_capacity(s.size() + extra_capacity, {1, 1});
  if (!s.empty()) std::memcpy(buf.ptr, s.data(), s.size());
  return OwnedBytes{buf, s.size()};
}

// Spare capacity must not survive the conversion: "worker" with 26 extra bytes starts in a 32-byte
// buffer and has to end as 7 bytes, NUL included.
TEST(ThreadNameString, AppendsExactlyOneNul) {
  const struct {
    std::string name;
    size_t extra;
  } cases[] = {{"", 0},
               {"", 5},
               {"w", 0},
               {"worker", 0},
               {"worker", 26},
               {"sixteen-bytes-xx", 0},
               {std::string(300, 'n'), 1},
               {"\xc3\xa9t\xc3\xa9", 0}};
  for (const auto& c : cases) {
    ThreadNameString n = ThreadNameString::from(owned(c.name, c.extra));
    ASSERT_EQ(n.len, c.name.size() + 1) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.ptr), n.len),
              c.name + std::string(1, '\0'));
    EXPECT_EQ(std::string(n.as_str().ptr, n.as_str().len), c.name);
    // The conversion result is freed by hand here. The layout uses n.len as the size, which is
    // right only if the allocation was shrunk or grown to exactly that length.
    orva::alloc::dealloc(n.ptr, orva::alloc::Layout{n.len, 1});
  }
}

// The error holds the index of the first zero byte and then all the bytes given, that zero
// included. A zero at the very end is refused as well: "abc" with one is rejected at index 3, not
// taken as already terminated.
TEST(ThreadNameString, AZeroByteAnywherePanicsWithTheNulError) {
  const struct {
    std::string name;
    const char* error;
  } cases[] = {
      {std::string("\0", 1), "NulError(0, [0])"},
      {std::string("ab\0c", 4), "NulError(2, [97, 98, 0, 99])"},
      {std::string("abc\0", 4), "NulError(3, [97, 98, 99, 0])"},
      // Longer than 15 bytes: found by the word-at-a-time search.
      {std::string("0123456789abcdef\0", 17),
       "NulError(16, [48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 97, 98, 99, 100, 101, 102, 0])"},
      {std::string("0123456789abcdefghij\0klm", 24),
       "NulError(20, [48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 97, 98, 99, 100, 101, 102, 103, 104, "
       "105, 106, 0, 107, "
       "108, 109])"},
  };
  for (const auto& c : cases) {
    // The panic ends the process it happens in, so every case gets a child of its own.
    auto r = orva_test::run_in_child([&] {
      ThreadNameString n = ThreadNameString::from(owned(c.name));
      // Reached only if the name was accepted. The check for empty stdout below would then fail.
      std::printf("converted %zu\n", n.len);
    });
    auto report = orva_test::parse_panic_report(r.err);
    EXPECT_TRUE(report.whole) << orva_test::describe(r);
    EXPECT_EQ(report.message,
              std::string("thread name may not contain interior null bytes: ") + c.error)
        << orva_test::describe(r);
    EXPECT_EQ(r.out, "");
    // The panic unwinds out of the child function: status 101, as from main.
    EXPECT_EQ(r.exit_code, 101);
  }
}

// References are counted by hand: each clone needs one matching drop. A handle without a name
// gives none from name() and a null pointer from cname().
TEST(Thread, CountsStartAtOneAndCloneAndDropMoveTheStrongCount) {
  Thread t = Thread::new_(ThreadId{41}, orva::None);
  EXPECT_EQ(t.record()->strong.load(), 1u);
  EXPECT_EQ(t.record()->weak.load(), 1u);
  EXPECT_EQ(t.parker().state.load(), 0u);
  EXPECT_EQ(t.id().value, 41u);
  EXPECT_TRUE(t.name().is_none());
  EXPECT_EQ(t.cname(), nullptr);
  Thread c = t.clone();
  EXPECT_TRUE(c == t);
  EXPECT_EQ(t.record()->strong.load(), 2u);
  c.drop();
  EXPECT_EQ(t.record()->strong.load(), 1u);
  t.drop();
}

TEST(Thread, FromRawTakesThePayloadAddress) {
  Thread t = Thread::new_(ThreadId{42}, owned("payload"));
  const auto* raw = t.as_raw();
  // The raw pointer refers to the payload, which starts 16 bytes into the record, not to the
  // record itself. from_raw has to step back by the same distance to find the counts.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(raw), reinterpret_cast<uintptr_t>(t.record()) + 16);
  Thread back = Thread::from_raw(raw);
  EXPECT_TRUE(back == t);
  ASSERT_TRUE(back.name().is_some());
  EXPECT_EQ(std::string(back.name()->ptr, back.name()->len), "payload");
  EXPECT_STREQ(back.cname(), "payload");
  // back took over the reference that t held and did not add one, so a single drop releases both.
  t.drop();
}

// Capturing t by value copies the handle without counting it: eight captured copies are never
// dropped, yet the count ends at 1. Those copies are valid only because t is dropped after all
// threads have been joined.
TEST(Thread, HandlesAreSharedAcrossThreads) {
  Thread t = Thread::new_(ThreadId{43}, owned("shared"));
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([t] {
      for (int j = 0; j < 1000; ++j) t.clone().drop();
    });
  for (auto& th : ts) th.join();
  EXPECT_EQ(t.record()->strong.load(), 1u);
  t.drop();
}

// The names run from 0 to 99 bytes, so the empty name, which still stores its NUL, is covered too.
// Dropping the original first shows that the record and name live on until the clone goes.
TEST(Thread, TheLastReferenceFreesTheNameAndTheRecord) {
  // Under the sanitizer build a missing or double free shows here.
  for (int i = 0; i < 100; ++i) {
    Thread t = Thread::new_(ThreadId{100u + i}, owned(std::string(static_cast<size_t>(i), 'x')));
    Thread c = t.clone();
    t.drop();
    EXPECT_EQ(c.record()->strong.load(), 1u);
    c.drop();
  }
}

}  // namespace

namespace {

// The hex flag reaches the number inside, so 255 shows as ff, and the pretty form indents the
// nested id one level deeper. Quotes in a name are escaped, and the two dots mark fields that are
// not shown.
TEST(ThreadDebug, IdentityAndHandleForms) {
  using orva::fmt::format_args;
  using orva_test::render;
  const ThreadId id{7};
  Thread named = Thread::new_(ThreadId{12}, owned("worker \"q\""));
  Thread unnamed = Thread::new_(ThreadId{31}, orva::None);
  const std::pair<std::string, std::string> cases[] = {
      {render(format_args<"{:?}">(id)), "ThreadId(7)"},
      {render(format_args<"{:x?}">(ThreadId{255})), "ThreadId(ff)"},
      {render(format_args<"{:#?}">(id)), "ThreadId(\n    7,\n)"},
      {render(format_args<"{:?}">(named)),
       "Thread { id: ThreadId(12), name: Some(\"worker \\\"q\\\"\"), .. }"},
      {render(format_args<"{:?}">(unnamed)), "Thread { id: ThreadId(31), name: None, .. }"},
      {render(format_args<"{:#?}">(unnamed)),
       "Thread {\n    id: ThreadId(\n        31,\n    ),\n    name: None,\n    ..\n}"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  // The rendered texts are strings of their own by now, so the handles can be dropped.
  named.drop();
  unnamed.drop();
}

}  // namespace

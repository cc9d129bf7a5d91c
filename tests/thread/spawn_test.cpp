// Spawning and joining through the C++ front end and the native thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panicking.hpp>
#include <orva/string.hpp>
#include <orva/sys/thread/unix.hpp>
#include <orva/thread/current.hpp>
#include <orva/thread/spawn.hpp>

#include "support/child.hpp"

namespace th = orva::thread;
using orva::thread::thread::Thread;

namespace {

orva::string::String owned(const char* s) {
  orva::string::String out;
  out.push_str(orva::Str::from_cstr(s));
  return out;
}

// Copies by pointer and length, so the result stays valid after the handle or payload that s
// points into has been released.
std::string str(orva::Str s) { return std::string(s.ptr, s.len); }

TEST(Spawn, JoinReturnsTheResult) {
  auto h = th::spawn([] { return 6 * 7; });
  auto r = std::move(h).join();
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), 42);

  // A callable without a result still gives an ok or error outcome. The thread may use ran by
  // reference because the join returns before ran goes out of scope.
  std::atomic<int> ran{0};
  auto v = th::spawn([&] { ran.store(1); });
  auto rv = std::move(v).join();
  ASSERT_TRUE(rv.is_ok());
  EXPECT_EQ(ran.load(), 1);
}

// The 100-character string is too long for the usual inline buffer and so lives on the heap, where
// a result destroyed twice or never would show under a sanitizer.
TEST(Spawn, ResultsWithDestructorsAreMovedOutOnce) {
  auto h = th::spawn([] { return std::vector<std::string>{"a", "bb", std::string(100, 'c')}; });
  auto r = std::move(h).join();
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), (std::vector<std::string>{"a", "bb", std::string(100, 'c')}));
}

TEST(Spawn, PanicIsJoinedAsItsPayload) {
  // The return type is spelled out because a lambda without a return statement would be deduced as
  // void, and the join would then carry no int.
  auto h = th::spawn([]() -> int { orva::panicking::panic("worker failed", ORVA_LOCATION()); });
  auto r = std::move(h).join();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(str(orva::panicking::payload_as_str(r.error().as_ref())), "worker failed");
  // The payload belongs to whoever joined and is released by hand, after its text has been copied
  // out for the comparison.
  r.error().destroy();
}

TEST(Spawn, TheNewThreadRunsUnderItsOwnHandle) {
  auto h = th::builder::Builder::new_().name(owned("spawned-worker")).spawn([] {
    Thread me = th::current::current();
    auto n = me.name();
    std::string name = n.is_some() ? str(*n) : "<none>";
    orva::u64 id = me.id().value;
    // current() hands out a reference that has to be given back explicitly. The name was copied
    // into a std::string before this, since the handle's text may go with the handle.
    me.drop();
    return std::make_pair(name, id);
  });
  ASSERT_TRUE(h.is_ok());
  th::JoinHandle<std::pair<std::string, orva::u64>> jh = std::move(h.value());
  // The id is read before the join, which consumes the handle.
  orva::u64 handle_id = jh.thread().id().value;
  EXPECT_NE(handle_id, th::current::current_id().value);
  EXPECT_EQ(str(*jh.thread().name()), "spawned-worker");
  auto r = std::move(jh).join();
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value().first, "spawned-worker");
  EXPECT_EQ(r.value().second, handle_id);
}

// Sorting puts equal ids side by side, so std::unique reaches the end only if all eight differ.
// Some threads may be over before others start, so an id must not be reused either.
TEST(Spawn, EachThreadGetsAFreshIdentity) {
  std::vector<th::JoinHandle<orva::u64>> hs;
  for (int i = 0; i < 8; ++i)
    hs.push_back(th::spawn([] { return th::current::current_id().value; }));
  std::vector<orva::u64> ids;
  for (auto& h : hs) ids.push_back(std::move(h).join().take_value());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

// The thread waits for a word set only after its handle is gone, so a drop
// that joined would never return: the child then runs out of time.
TEST(Spawn, DroppedHandleDetachesAndTheThreadStillRuns) {
  orva_test::ChildResult r = orva_test::run_in_child(
      [] {
        // Static storage lets the detached thread use both words without captures and without
        // depending on the scope that spawned it.
        static std::atomic<int> release{0}, done{0};
        {
          auto h = th::spawn([] {
            while (release.load(std::memory_order_acquire) == 0) std::this_thread::yield();
            done.store(1, std::memory_order_release);
          });
        }
        // The thread cannot have passed its loop yet, because release is still 0. Status 3 would
        // mean that it ran on without waiting.
        if (done.load(std::memory_order_acquire) != 0) _exit(3);
        release.store(1, std::memory_order_release);
        while (done.load(std::memory_order_acquire) == 0) std::this_thread::yield();
      },
      10000);
  EXPECT_FALSE(r.timed_out) << "dropping the handle waited for the thread";
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

// The gate keeps the thread from returning, so the first check must be false however the threads
// are scheduled. Only after go is set can the polling loop end.
TEST(Spawn, IsFinishedOnceTheResultIsStored) {
  std::atomic<int> go{0};
  auto h = th::spawn([&] {
    while (go.load() == 0) std::this_thread::yield();
    return 1;
  });
  EXPECT_FALSE(h.is_finished());
  go.store(1);
  while (!h.is_finished()) std::this_thread::yield();
  EXPECT_EQ(std::move(h).join().take_value(), 1);
}

TEST(Spawn, TheDefaultStackSizeIsCachedInTheExportedStatic) {
  (void)std::move(th::spawn([] {})).join();
  EXPECT_EQ(th::lifecycle::spawn_unchecked::MIN.load(), th::DEFAULT_MIN_STACK_SIZE);
}

// set_output_capture returns the capture it replaces: the first call saves the old one, the second
// restores it and hands back the one under test. The spawned thread must have inherited the
// capture for its line to appear, and joining before the parent prints fixes the order of the two
// lines.
TEST(Spawn, TheNewThreadPrintsIntoTheSpawnersCapture) {
  namespace io = orva::io::stdio;
  io::OutputCapture cap = io::OutputCapture::new_();
  auto before = io::set_output_capture(orva::Option<io::OutputCapture>(cap));
  auto h = th::spawn([] { io::_print(ORVA_FORMAT_ARGS("from the child {}\n", 7)); });
  (void)std::move(h).join();
  io::_print(ORVA_FORMAT_ARGS("from the parent\n"));
  auto mine = io::set_output_capture(std::move(before));
  ASSERT_TRUE(mine.is_some());
  EXPECT_TRUE(*mine == cap);
  orva::string::String text = cap.contents();
  EXPECT_EQ(str(text.as_str()), "from the child 7\nfrom the parent\n");
}

// The native layer on its own: a ThreadInit record and the join.
TEST(NativeThread, RunsTheCallableAndReleasesTheRecordsReference) {
  // The reference held by t goes into the ThreadInit record, so the test never drops t. The clone
  // in keep is what lets it inspect the count afterwards.
  Thread t = Thread::new_(th::id::ThreadId::new_(), owned("native"));
  struct Seen {
    std::string name;
    orva::u64 id = 0;
    bool is_current = false;
  } seen;
  // Runs on the new thread and writes through a plain pointer. The test reads seen only after the
  // join, so no further synchronization is needed.
  struct Call {
    Seen* out;
    orva::u64 expect;
    void operator()() {
      Thread me = th::current::current();
      out->name = str(*me.name());
      out->id = me.id().value;
      out->is_current = th::current::current_id().value == expect;
      me.drop();
    }
  };
  Thread keep = t.clone();
  auto* init = th::lifecycle::ThreadInit::make(
      t, th::lifecycle::BoxFnOnce::make(Call{&seen, keep.id().value}));
  // The stack size of 0 asks for no particular size and is raised to the minimum.
  auto native = orva::sys::thread::unix::Thread::new_(0, init);
  ASSERT_TRUE(native.is_ok());
  native.take_value().join();
  EXPECT_EQ(seen.name, "native");
  EXPECT_EQ(seen.id, keep.id().value);
  EXPECT_TRUE(seen.is_current);
  // The record's and the thread's own references are gone.
  EXPECT_EQ(keep.record()->strong.load(), 1u);
  keep.drop();
}

TEST(BoxFnOnce, CallConsumesAndDestroyDoesNotCall) {
  // Static because a local class cannot use the automatic variables of the function around it.
  // They are reset by hand so that a repeated run starts from zero.
  static int calls, drops;
  calls = drops = 0;
  struct F {
    bool live = true;
    F() = default;
    // Moving clears live in the source, so the temporaries left behind on the way into the box are
    // not counted. Each box therefore adds exactly one to drops, whether it was called (1, then 1)
    // or only destroyed (1, then 2).
    F(F&& o) noexcept : live(o.live) { o.live = false; }
    ~F() {
      if (live) ++drops;
    }
    void operator()() { ++calls; }
  };
  th::lifecycle::BoxFnOnce::make(F{}).call();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(drops, 1);
  th::lifecycle::BoxFnOnce::make(F{}).destroy();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(drops, 2);
}

}  // namespace

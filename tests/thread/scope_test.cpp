// Scoped threads: the owner waits for all of them, their panics reach it,
// and the bookkeeping behind it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <orva/panicking.hpp>
#include <orva/thread/current.hpp>
#include <orva/thread/scoped.hpp>
#include <orva/thread/spawn.hpp>

#include "support/render.hpp"

namespace th = orva::thread;
using orva::thread::scoped::ScopeData;
using orva::thread::thread::Thread;

namespace {

std::string str(orva::Str s) { return std::string(s.ptr, s.len); }

// Reads the text without giving up the payload, so the caller still has to destroy it afterwards.
std::string payload_text(const orva::any::BoxAny& p) {
  return str(orva::panicking::payload_as_str(p.as_ref()));
}

TEST(Scope, ReturnsOnlyAfterEveryThreadEnded) {
  // Sized before the threads start; each thread writes a different element, so the plain ints need
  // no lock.
  std::vector<int> slots(16, 0);
  int result = th::scope([&](th::Scope& s) {
    for (int i = 0; i < 16; ++i)
      s.spawn([&slots, i] {
        // Keeps the threads busy past the end of the body, so a scope that returned early would
        // leave zeros in slots.
        for (int k = 0; k < 1000; ++k) std::this_thread::yield();
        slots[i] = i + 1;
      });
    return 7;
  });
  EXPECT_EQ(result, 7);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(slots[i], i + 1);
}

TEST(Scope, JoinedThreadsGiveTheirResults) {
  int a = 20, b = 22;
  th::scope([&](th::Scope& s) {
    auto h1 = s.spawn([&] { return a; });
    auto h2 = s.spawn([&] { return b; });
    // join() consumes the handle, hence the moves.
    EXPECT_EQ(std::move(h1).join().take_value() + std::move(h2).join().take_value(), 42);
  });
}

TEST(Scope, AnUnjoinedPanickingThreadPanicsTheOwner) {
  std::atomic<int> others{0};
  auto r = orva::panic::catch_unwind([&] {
    th::scope([&](th::Scope& s) {
      // The handle is discarded, so nobody receives this panic and the scope has to report it.
      s.spawn([] { orva::panicking::panic("scoped failure", ORVA_LOCATION()); });
      for (int i = 0; i < 3; ++i) s.spawn([&] { others.fetch_add(1); });
    });
  });
  ASSERT_TRUE(r.is_err());
  // The owner gets a fixed message and not the thread's own "scoped failure" text.
  EXPECT_EQ(payload_text(r.error()), "a scoped thread panicked");
  r.error().destroy();
  EXPECT_EQ(others.load(), 3);
}

TEST(Scope, AJoinedPanicIsHandled) {
  // Starts as true and is cleared after the scope call, so it stays true if the scope unwinds.
  bool scope_panicked = true;
  auto r = orva::panic::catch_unwind([&] {
    th::scope([&](th::Scope& s) {
      auto h = s.spawn([] { orva::panicking::panic("handled", ORVA_LOCATION()); });
      auto jr = std::move(h).join();
      ASSERT_TRUE(jr.is_err());
      EXPECT_EQ(payload_text(jr.error()), "handled");
      // Taking the error from join settles the panic, but its payload still has to be destroyed by
      // hand.
      jr.error().destroy();
    });
    scope_panicked = false;
  });
  EXPECT_TRUE(r.is_ok());
  EXPECT_FALSE(scope_panicked);
}

TEST(Scope, ThePanicOfTheBodyIsResumedAfterTheThreadsEnded) {
  std::atomic<int> finished{0};
  std::atomic<int> go{0};
  auto r = orva::panic::catch_unwind([&] {
    th::scope([&](th::Scope& s) {
      s.spawn([&] {
        while (go.load() == 0) std::this_thread::yield();
        finished.store(1);
      });
      // Must come before the panic: the scope waits for the spinning thread before it resumes the
      // unwinding, and without this store that wait would not end.
      go.store(1);
      orva::panicking::panic("body failed", ORVA_LOCATION());
    });
  });
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(payload_text(r.error()), "body failed");
  r.error().destroy();
  EXPECT_EQ(finished.load(), 1);
}

TEST(Scope, DebugShowsTheBookkeeping) {
  std::string shown;
  std::atomic<int> go{0};
  orva::u64 me = th::current::current_id().value;
  th::scope([&](th::Scope& s) {
    s.spawn([&] {
      while (go.load() == 0) std::this_thread::yield();
    });
    // Taken while the thread is still held by go, which is what makes the count of 1 certain.
    shown = orva_test::show<"{:?}">(s.as_scope());
    go.store(1);
  });
  // The test's thread owns the scope, so its own handle must print the same text as main_thread.
  Thread self = th::current::current();
  std::string thread_shown = orva_test::show<"{:?}">(self);
  self.drop();
  EXPECT_EQ(shown, "Scope { num_running_threads: 1, a_thread_panicked: false, main_thread: " +
                       thread_shown + ", .. }");
  EXPECT_NE(thread_shown.find("ThreadId(" + std::to_string(me) + ")"), std::string::npos);
}

// Bookkeeping with a chosen count and no real threads behind it; the calling thread plays the
// owner.
struct DataFixture {
  ScopeData d;
  explicit DataFixture(orva::usize running) : d{{running}, {false}, th::current::current()} {
    // The parker word belongs to the thread and outlives a single test, so a token left by an
    // earlier scope is cleared here.
    d.main_thread.parker().state.store(0);
  }
  ~DataFixture() { d.main_thread.drop(); }
};

// The count goes 3, 2, 1, 0, and the word changes from 0 to 1 at the last step. The panic flag,
// set by the second call, must survive the third, which reports no panic.
TEST(ScopeData, OnlyTheLastDecrementLeavesAWakeUpToken) {
  DataFixture f(3);
  f.d.decrement_num_running_threads(false);
  f.d.decrement_num_running_threads(true);
  EXPECT_EQ(f.d.main_thread.parker().state.load(), 0u);
  EXPECT_TRUE(f.d.a_thread_panicked.load());
  f.d.decrement_num_running_threads(false);
  EXPECT_EQ(f.d.num_running_threads.load(), 0u);
  EXPECT_EQ(f.d.main_thread.parker().state.load(), 1u);
  EXPECT_TRUE(f.d.a_thread_panicked.load());
}

TEST(ScopeData, LastDecrementWakesAParkedOwner) {
  DataFixture f(1);
  std::atomic<orva::u32>& word = f.d.main_thread.parker().state;
  // The owner's side of the parking protocol, on this thread.
  word.store(static_cast<orva::u32>(-1));
  std::thread t([&] { f.d.decrement_num_running_threads(false); });
  // futex_wait returns at once if the word is no longer -1, so a wake-up sent before the wait
  // begins is not lost. The loop also covers wake-ups that come without a token.
  while (word.load() != 1)
    orva::sys::pal::unix::futex::futex_wait(&word, static_cast<orva::u32>(-1), nullptr);
  t.join();
  EXPECT_EQ(word.load(), 1u);
  EXPECT_FALSE(f.d.a_thread_panicked.load());
}

TEST(ScopeData, OverflowPanicsAndRestoresTheCount) {
  // The highest count allowed, 2^63: one more must panic and be taken back, while going from 2^63
  // - 1 to 2^63 is still accepted below.
  const orva::usize top = orva::usize(1) << 63;
  DataFixture f(top);
  auto r = orva::panic::catch_unwind([&] { f.d.increment_num_running_threads(); });
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(payload_text(r.error()), "too many running threads in thread scope");
  r.error().destroy();
  EXPECT_EQ(f.d.num_running_threads.load(), top);
  EXPECT_FALSE(f.d.a_thread_panicked.load());

  DataFixture g(top - 1);
  g.d.increment_num_running_threads();
  EXPECT_EQ(g.d.num_running_threads.load(), top);
}

}  // namespace

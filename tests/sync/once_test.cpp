// Once: the state word through every transition, racing callers, poisoning
// by an unwinding or failing initialiser, and the waits.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>
#include <vector>

#include <orva/sync/once.hpp>

#include "support/child.hpp"
#include "sync/sync_support.hpp"

using orva::sync::Once;
using orva::sync::OnceState;

namespace {

// Follows the state word of a once: 3 is incomplete, 2 poisoned, 1 running and 0 complete, and 4
// is added while a thread is queued. Several tests hold an initialiser at a gate, wait until
// another thread sleeps on the word, read the word and then open the gate, so that the combined
// values are seen at a known moment. A run that ends by exception, panic or request leaves 2
// behind, from which call_once_force can still complete. Futex traps and panics that end the
// process are kept in a child, which reports through its exit code.
unsigned word(Once& o) { return o.raw().state.load(); }

// Zero means that the thread has not stored its id yet, so this spins until the id is there.
pid_t tid_of(std::atomic<pid_t>& t) {
  while (t.load() == 0) usleep(100);
  return t.load();
}

TEST(SyncOnce, FreshIsIncompleteAndCompletionIsZero) {
  Once o;
  EXPECT_EQ(word(o), 3u);
  EXPECT_FALSE(o.is_completed());
  int runs = 0;
  // 99 is not a value of the word, so it would show if the initialiser had not run.
  unsigned inside = 99;
  o.call_once([&] {
    ++runs;
    inside = word(o);
  });
  EXPECT_EQ(inside, 1u);
  EXPECT_EQ(word(o), 0u);
  EXPECT_TRUE(o.is_completed());
  // The once is complete, so neither closure runs and both waits return at once; runs stays at 1.
  o.call_once([&] { ++runs; });
  o.call_once_force([&](OnceState&) { ++runs; });
  o.wait();
  o.wait_force();
  EXPECT_EQ(runs, 1);
}

// After completion the word is never written again: the calls still work
// with its page made read-only.
TEST(SyncOnce, CompletedCallsMakeNoWrites) {
  // The once gets a page of its own, since mprotect works on whole pages and other data must stay
  // writable.
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  Once* o = new (page) Once();
  int runs = 0;
  o->call_once([&] { ++runs; });
  // The page is locked only after the first call, which has to write the word. From here on a
  // store to it would fault and end the test.
  ASSERT_EQ(mprotect(page, 4096, PROT_READ), 0);
  for (int i = 0; i < 3; ++i) {
    o->call_once([&] { ++runs; });
    o->call_once_force([&](OnceState&) { ++runs; });
    o->wait();
  }
  EXPECT_EQ(runs, 1);
  munmap(page, 4096);
}

// No sleeper, no wake call.
TEST(SyncOnce, RunnerWakesOnlyWhenSomeoneIsQueued) {
  auto r = orva_test::run_in_child([] {
    static Once o;
    if (!sync_test::trap_futex_on(&o.raw().state)) _exit(3);
    // The trap is armed before the first call, so the whole way from 3 to 0 is watched.
    o.call_once([] {});
    if (sync_test::g_trapped_futex_calls.load() != 0) _exit(4);
    static Once p;
    if (!sync_test::trap_futex_on(&p.raw().state)) _exit(3);
    // A queued bit set by hand stands for a sleeper: now the runner wakes.
    p.call_once([] { p.raw().state.fetch_or(4); });
    // The word was 1 | 4 = 5 when the initialiser returned. The runner sees the queued bit as it
    // completes and makes one wake call; the count was still 0 after the first once, so the 1
    // belongs to this one.
    if (sync_test::g_trapped_futex_calls.load() != 1) _exit(5);
    if (p.raw().state.load() != 0) _exit(6);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

TEST(SyncOnce, RacingCallersRunTheInitialiserOnceAndAllSeeIt) {
  Once o;
  constexpr int kThreads = 10;
  std::atomic<int> runs{0};
  std::atomic<bool> gate{false};
  std::atomic<pid_t> tids[kThreads] = {};
  std::atomic<int> runner{-1};
  int value = 0;  // written by the initialiser only, read after call_once
  std::atomic<int> saw_value{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; ++i)
    ts.emplace_back([&, i] {
      tids[i] = sync_test::current_tid();
      o.call_once([&] {
        // The winner publishes its index because it will not sleep on the word, and the main
        // thread must leave it out when it waits for sleepers.
        runner = i;
        runs.fetch_add(1);
        while (!gate.load()) usleep(100);
        value = 1234;
      });
      // value is a plain int, so it is up to the once to make the initialiser's write visible
      // before call_once returns in the other threads.
      if (value == 1234) saw_value.fetch_add(1);
    });
  while (runner.load() < 0) usleep(100);
  // The nine losers have to be asleep before the word is read, which ensures that the queued bit
  // is set: 1 + 4 = 5.
  for (int i = 0; i < kThreads; ++i)
    if (i != runner.load()) sync_test::wait_until_sleeping(tid_of(tids[i]), &o.raw().state);
  EXPECT_EQ(word(o), 5u);  // running + queued
  gate = true;
  for (auto& t : ts) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(saw_value.load(), kThreads);
  EXPECT_EQ(word(o), 0u);
}

TEST(SyncOnce, InitialiserThatUnwindsPoisonsAndWakesWaiters) {
  Once o;
  std::atomic<bool> gate{false};
  std::atomic<pid_t> wtid{0};
  std::atomic<bool> waiter_ran{false}, waiter_poisoned{false};
  std::thread runner([&] {
    try {
      o.call_once([&] {
        while (!gate.load()) usleep(100);
        throw std::runtime_error("initialiser failed");
      });
    } catch (const std::runtime_error&) {
    }
  });
  while (word(o) != 1u) usleep(100);
  // The waiter starts after the word has become 1. Earlier, its own closure might run first and
  // find no poison.
  std::thread waiter([&] {
    wtid = sync_test::current_tid();
    // The forcing call is needed here, as a plain call_once would panic on the poisoned word.
    o.call_once_force([&](OnceState& s) {
      waiter_ran = true;
      waiter_poisoned = s.was_poisoned();
    });
  });
  sync_test::wait_until_sleeping(tid_of(wtid), &o.raw().state);
  EXPECT_EQ(word(o), 5u);
  gate = true;
  runner.join();
  waiter.join();
  // The unwinding run left 2 and woke the forcing waiter, which ran again.
  EXPECT_TRUE(waiter_ran.load());
  EXPECT_TRUE(waiter_poisoned.load());
  EXPECT_EQ(word(o), 0u);
}

TEST(SyncOnce, PoisonedWordAndItsPanics) {
  Once o;
  try {
    o.call_once([] { throw 7; });
  } catch (int) {
  }
  EXPECT_EQ(word(o), 2u);

  // The number stands for the line right after this one, where the call is made, so the two lines
  // must stay together.
  const int line = __LINE__ + 1;
  auto r = orva_test::run_in_child([&] { o.call_once([] {}); });
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("Once instance has previously been poisoned\n"), std::string::npos)
      << orva_test::describe(r);
  // Reported at the caller's call_once, not inside the library.
  EXPECT_NE(r.err.find("once_test.cpp:" + std::to_string(line) + ":"), std::string::npos) << r.err;

  auto w = orva_test::run_in_child([&] { o.wait(); });
  EXPECT_NE(w.exit_code, 0);
  EXPECT_NE(w.err.find("Once instance has previously been poisoned\n"), std::string::npos)
      << orva_test::describe(w);

  bool was_poisoned = false;
  // The panics above happened in child processes, so the word here is still 2. The forced run sees
  // the poison and completes the once.
  o.call_once_force([&](OnceState& s) { was_poisoned = s.was_poisoned(); });
  EXPECT_TRUE(was_poisoned);
  EXPECT_EQ(word(o), 0u);
}

// An initialiser that returns normally but asks for poisoning: the guard
// stores the requested final state.
TEST(SyncOnce, RequestedPoisonLeavesTheOnceRetryable) {
  Once o;
  int runs = 0;
  // The word goes from 3 to 1 and, because of the request, ends at 2 instead of 0. was_poisoned
  // tells what the run found at its start, so it is false here and true in the second run.
  o.call_once_force([&](OnceState& s) {
    ++runs;
    EXPECT_FALSE(s.was_poisoned());
    s.poison();
  });
  EXPECT_EQ(word(o), 2u);
  o.call_once_force([&](OnceState& s) {
    ++runs;
    EXPECT_TRUE(s.was_poisoned());
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(word(o), 0u);
}

TEST(SyncOnce, WaitBlocksUntilAnotherThreadCompletes) {
  // The waiter queues before any run has begun, so 4 is added to the resting state: 3 + 4 = 7 for
  // a fresh once, 2 + 4 = 6 for a poisoned one. The poisoned case needs wait_force because wait
  // panics on poison.
  struct Case {
    bool poison_first;
    unsigned sleeping_word;
  } cases[] = {{false, 7u}, {true, 6u}};  // incomplete+queued, poisoned+queued
  for (auto& c : cases) {
    Once o;
    if (c.poison_first) o.call_once_force([](OnceState& s) { s.poison(); });
    std::atomic<pid_t> tid{0};
    std::atomic<bool> returned{false};
    std::thread t([&] {
      tid = sync_test::current_tid();
      if (c.poison_first)
        o.wait_force();
      else
        o.wait();
      returned = true;
    });
    sync_test::wait_until_sleeping(tid_of(tid), &o.raw().state);
    EXPECT_EQ(word(o), c.sleeping_word);
    EXPECT_FALSE(returned.load());
    int runs = 0;
    // The main thread completes the once and thereby wakes the waiter. The forcing call fits both
    // cases, since it accepts a poisoned word too.
    o.call_once_force([&](OnceState&) { ++runs; });
    t.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(word(o), 0u);
  }
}

}  // namespace

#include <orva/fmt/args.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>

#include "support/sink.hpp"

namespace {

TEST(SyncOnce, DebugForms) {
  using orva::fmt::format_args;
  using orva_test::render;
  Once o;
  // The second member is the poisoned flag that the debug form prints; the first does not appear
  // in the output.
  OnceState poisoned{0, true}, clean{0, false};
  const std::pair<std::string, const char*> cases[] = {
      {render(format_args<"{:?}">(o)), "Once { .. }"},
      {render(format_args<"{:#?}">(o)), "Once { .. }"},  // no fields: no lines to break
      {render(format_args<"{:?}">(poisoned)), "OnceState { poisoned: true }"},
      {render(format_args<"{:?}">(clean)), "OnceState { poisoned: false }"},
      {render(format_args<"{:#?}">(clean)), "OnceState {\n    poisoned: false,\n}"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// A panicking initialiser: the guard poisons while the panic unwinds through
// the once, the forcing waiter is woken and runs again, and a plain call on a
// poisoned once panics at its caller.
TEST(SyncOnce, PanickingInitialiserPoisons) {
  // The call in question is 39 lines below. A line added or removed in between means the number
  // has to change too, and the static_assert just above the call stops the build if it does not
  // match. In the child, the gate keeps the panicking run open until the waiter sleeps, so the
  // word is 1 + 4 = 5 before the panic and 0 after the forced rerun. The last plain call is meant
  // to end the process.
  static constexpr int kLineOfPlainCall = __LINE__ + 39;
  auto r = orva_test::run_in_child([] {
    static Once forced;
    static std::atomic<pid_t> wtid{0};
    static std::atomic<bool> waiter_saw_poison{false};
    static std::atomic<bool> gate{false};
    std::thread panicker([] {
      auto caught = orva::panic::catch_unwind([] {
        forced.call_once([] {
          while (!gate.load()) usleep(100);
          orva::panicking::panic("initialiser panicked", ORVA_LOCATION());
        });
      });
      if (caught.is_ok()) _exit(10);
      caught.error().destroy();
    });
    while (forced.raw().state.load() != 1u) usleep(100);
    std::thread waiter([] {
      wtid = sync_test::current_tid();
      forced.call_once_force([](OnceState& s) { waiter_saw_poison = s.was_poisoned(); });
    });
    while (wtid.load() == 0) usleep(100);
    sync_test::wait_until_sleeping(wtid, &forced.raw().state);
    if (forced.raw().state.load() != 5u) _exit(11);
    gate = true;
    panicker.join();
    waiter.join();
    if (!waiter_saw_poison.load()) _exit(12);
    if (forced.raw().state.load() != 0u) _exit(13);

    static Once plain;
    auto caught = orva::panic::catch_unwind([] {
      plain.call_once([] { orva::panicking::panic("initialiser panicked", ORVA_LOCATION()); });
    });
    if (caught.is_ok()) _exit(14);
    caught.error().destroy();
    if (plain.raw().state.load() != 2u) _exit(15);
    fprintf(stderr, "-- poisoned\n");
    static_assert(kLineOfPlainCall == __LINE__ + 1);
    plain.call_once([] {});
    _exit(16);
  });
  // 101 is the status of a process ended by a panic. The checks in the child use 10 to 15, and 16
  // would mean that the plain call returned.
  EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
  auto mark = r.err.find("-- poisoned\n");
  ASSERT_NE(mark, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("initialiser panicked"), std::string::npos) << r.err;
  // Searching just the part after the marker keeps the earlier, caught panics out, so the location
  // and text found belong to the final call.
  std::string tail = r.err.substr(mark);
  EXPECT_NE(tail.find("once_test.cpp:" + std::to_string(kLineOfPlainCall) + ":"), std::string::npos)
      << tail;
  EXPECT_NE(tail.find("Once instance has previously been poisoned\n"), std::string::npos) << tail;
}

}  // namespace

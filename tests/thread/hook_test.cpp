// Spawn hooks: run in the parent, their callables first in the child, and
// inherited by the child's own spawns. Each test works inside a thread of
// its own so that the hook lists of other tests' threads stay untouched.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <orva/panicking.hpp>
#include <orva/string.hpp>
#include <orva/sys/thread_local/destructors.hpp>
#include <orva/thread/current.hpp>
#include <orva/thread/spawn.hpp>
#include <orva/thread/spawnhook.hpp>

namespace th = orva::thread;
namespace hk = orva::thread::spawnhook;
using orva::thread::thread::Thread;

namespace {

struct Log {
  std::mutex m;
  std::vector<std::string> lines;
  void add(std::string s) {
    std::lock_guard<std::mutex> g(m);
    lines.push_back(std::move(s));
  }
};

std::string name_of(const Thread& t) {
  auto n = t.name();
  return n.is_some() ? std::string(n->ptr, n->len) : "-";
}

orva::string::String owned(const char* s) {
  orva::string::String out;
  out.push_str(orva::Str::from_cstr(s));
  return out;
}

// Runs `f` on a fresh thread (which has no hooks) and waits for it.
template <typename F>
void in_own_thread(F f) {
  auto r = th::builder::Builder::new_().no_hooks().spawn(std::move(f));
  ASSERT_TRUE(r.is_ok());
  auto j = std::move(r.value()).join();
  ASSERT_TRUE(j.is_ok());
}

// The same on a thread the library did not start, whose hook slot stays
// unused until the first hook is added.
template <typename F>
void in_raw_thread(F f) {
  std::thread t(std::move(f));
  t.join();
}

void add_logging_hook(Log* log, std::string tag) {
  hk::add_spawn_hook(
      [log, tag](const Thread& child) {
        log->add("parent " + tag + " for " + name_of(child));
        return [log, tag] { log->add("child " + tag + " in " + name_of(th::current::current())); };
      },
      ORVA_LOCATION());
}

TEST(SpawnHooks, RunInListOrderBeforeTheThreadFunctionAndAreInherited) {
  Log log;
  in_own_thread([&] {
    for (const char* tag : {"A", "B", "C"}) add_logging_hook(&log, tag);
    auto h = th::builder::Builder::new_().name(owned("kid")).spawn([&] {
      log.add("kid body");
      auto g = th::builder::Builder::new_().name(owned("grandkid")).spawn([&] {
        log.add("grandkid body");
      });
      (void)std::move(g.value()).join();
    });
    (void)std::move(h.value()).join();
  });
  // A hook is put in front of the list, so the latest runs first. Each
  // `current()` above makes a reference that is released at thread exit.
  std::vector<std::string> expect = {"parent C for kid",
                                     "parent B for kid",
                                     "parent A for kid",
                                     "child C in kid",
                                     "child B in kid",
                                     "child A in kid",
                                     "kid body",
                                     "parent C for grandkid",
                                     "parent B for grandkid",
                                     "parent A for grandkid",
                                     "child C in grandkid",
                                     "child B in grandkid",
                                     "child A in grandkid",
                                     "grandkid body"};
  EXPECT_EQ(log.lines, expect);
}

TEST(SpawnHooks, TheBuilderFlagSkipsThem) {
  Log log;
  in_own_thread([&] {
    add_logging_hook(&log, "A");
    auto h = th::builder::Builder::new_().no_hooks().spawn([&] {
      log.add("body");
      // The child did not inherit the list either.
      auto g = th::spawn([&] { log.add("grandchild body"); });
      (void)std::move(g).join();
    });
    (void)std::move(h.value()).join();
  });
  EXPECT_EQ(log.lines, (std::vector<std::string>{"body", "grandchild body"}));
}

TEST(SpawnHooks, ASnapshotDoesNotSeeLaterHooksOfTheParent) {
  Log log;
  in_own_thread([&] {
    add_logging_hook(&log, "early");
    std::atomic<int> go{0};
    auto h = th::spawn([&] {
      while (go.load() == 0) std::this_thread::yield();
      auto g = th::builder::Builder::new_().name(owned("g")).spawn([] {});
      (void)std::move(g.value()).join();
    });
    add_logging_hook(&log, "late");
    go.store(1);
    (void)std::move(h).join();
  });
  EXPECT_EQ(log.lines, (std::vector<std::string>{"parent early for -", "child early in -",
                                                 "parent early for g", "child early in g"}));
}

TEST(SpawnHooks, RunSpawnHooksCollectsTheCallablesInOrder) {
  std::vector<std::string> seen;
  in_raw_thread([&] {
    EXPECT_EQ(hk::SPAWN_HOOKS.state, hk::SLOT_UNUSED);
    for (int i = 0; i < 6; ++i)
      hk::add_spawn_hook(
          [&seen, i](const Thread&) { return [&seen, i] { seen.push_back(std::to_string(i)); }; },
          ORVA_LOCATION());
    EXPECT_EQ(hk::SPAWN_HOOKS.state, hk::SLOT_IN_USE);
    Thread child = Thread::new_(th::id::ThreadId::new_(), orva::None);
    hk::ChildSpawnHooks c = hk::run_spawn_hooks(child);
    EXPECT_EQ(c.to_run.len(), 6u);
    EXPECT_EQ(c.hooks.first, hk::SPAWN_HOOKS.hooks.first);
    EXPECT_EQ(c.hooks.first->strong.load(), 2u);
    // Running them here installs the same list again.
    std::move(c).run();
    EXPECT_EQ(hk::SPAWN_HOOKS.hooks.first->strong.load(), 1u);
    child.drop();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"5", "4", "3", "2", "1", "0"}));
}

TEST(SpawnHooks, UnrunCallablesAreDestroyedWithoutBeingCalled) {
  static std::atomic<int> calls, drops;
  calls = 0;
  drops = 0;
  struct Tracked {
    bool live = true;
    Tracked() = default;
    Tracked(Tracked&& o) noexcept : live(o.live) { o.live = false; }
    Tracked(const Tracked& o) : live(o.live) {}
    ~Tracked() {
      if (live) drops.fetch_add(1);
    }
    void operator()() { calls.fetch_add(1); }
  };
  in_own_thread([&] {
    hk::add_spawn_hook([](const Thread&) { return Tracked{}; }, ORVA_LOCATION());
    Thread child = Thread::new_(th::id::ThreadId::new_(), orva::None);
    { hk::ChildSpawnHooks c = hk::run_spawn_hooks(child); }
    child.drop();
  });
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(drops.load(), 1);
}

// A hook list far longer than any recursion could walk on a small stack is
// destroyed at thread exit, every hook exactly once.
TEST(SpawnHooks, LongListsAreDestroyedIteratively) {
  static std::atomic<int> drops;
  drops = 0;
  struct Counted {
    bool live = true;
    Counted() = default;
    Counted(Counted&& o) noexcept : live(o.live) { o.live = false; }
    ~Counted() {
      if (live) drops.fetch_add(1);
    }
  };
  constexpr int N = 200000;
  auto r = th::builder::Builder::new_().no_hooks().stack_size(64 * 1024).spawn([] {
    for (int i = 0; i < N; ++i)
      hk::add_spawn_hook([c = Counted{}](const Thread&) { return [] {}; }, ORVA_LOCATION());
  });
  ASSERT_TRUE(r.is_ok());
  ASSERT_TRUE(std::move(r.value()).join().is_ok());
  EXPECT_EQ(drops.load(), N);
}

// Spawning from a thread-local destructor that runs after the hook slot was
// destroyed: no hooks, no panic in the parent.
TEST(SpawnHooks, AfterTheSlotIsDestroyedSpawningSkipsThem) {
  static std::atomic<int> hook_calls, late_ran, late_state;
  hook_calls = 0;
  late_ran = 0;
  late_state = -1;
  in_raw_thread([] {
    // Registered before the slot's destructor, so it runs after it.
    orva::sys::thread_local_::destructors::linux_like::register_(nullptr, [](void*) {
      late_state = hk::SPAWN_HOOKS.state;
      auto h = th::spawn([] { late_ran.fetch_add(1); });
      (void)std::move(h).join();
    });
    hk::add_spawn_hook(
        [](const Thread&) {
          hook_calls.fetch_add(1);
          return [] {};
        },
        ORVA_LOCATION());
  });
  EXPECT_EQ(late_state.load(), hk::SLOT_DESTROYED);
  EXPECT_EQ(late_ran.load(), 1);
  EXPECT_EQ(hook_calls.load(), 0);
}

TEST(SpawnHooks, AddingAfterTheSlotIsDestroyedIsAnAccessPanic) {
  static std::string message;
  message.clear();
  in_raw_thread([] {
    orva::sys::thread_local_::destructors::linux_like::register_(nullptr, [](void*) {
      auto r = orva::panic::catch_unwind(
          [] { hk::add_spawn_hook([](const Thread&) { return [] {}; }, ORVA_LOCATION()); });
      if (r.is_err()) {
        orva::Str s = orva::panicking::payload_as_str(r.error().as_ref());
        message.assign(s.ptr, s.len);
        r.error().destroy();
      }
    });
    hk::add_spawn_hook([](const Thread&) { return [] {}; }, ORVA_LOCATION());
  });
  EXPECT_EQ(message,
            "cannot access a Thread Local Storage value during or after destruction: AccessError");
}

TEST(SpawnHooks, APanickingHookCallableIsTheThreadsPanic) {
  std::string payload;
  in_own_thread([&] {
    hk::add_spawn_hook(
        [](const Thread&) {
          return [] { orva::panicking::panic("hook failed", ORVA_LOCATION()); };
        },
        ORVA_LOCATION());
    std::atomic<int> body{0};
    auto h = th::spawn([&] { body.store(1); });
    auto r = std::move(h).join();
    ASSERT_TRUE(r.is_err());
    orva::Str s = orva::panicking::payload_as_str(r.error().as_ref());
    payload.assign(s.ptr, s.len);
    r.error().destroy();
    EXPECT_EQ(body.load(), 0);
  });
  EXPECT_EQ(payload, "hook failed");
}

}  // namespace

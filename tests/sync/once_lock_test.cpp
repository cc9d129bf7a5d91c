// OnceLock and LazyLock: one initialisation among racing threads, fallible
// initialisers that leave the cell retryable, and LazyLock poisoning.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <orva/sync/lazy_lock.hpp>
#include <orva/sync/once_lock.hpp>

#include "support/child.hpp"

using orva::Err;
using orva::Result;
using orva::sync::LazyLock;
using orva::sync::OnceLock;

namespace {

// Checks two kinds of lazily filled cell: OnceLock, filled by set or by an initialiser passed with
// the call, and LazyLock, which carries its own initialiser. The tests look at the value and also
// at the state word of the once underneath, where 3 is untouched, 2 poisoned and 0 complete. The
// two differ after a failed run: a OnceLock lets the next caller try again, while a LazyLock stays
// poisoned and panics on later access. Accesses that are meant to panic run in a child process,
// judged by its exit code and error output.
TEST(SyncOnceLock, GetOrInitRunsOnceAmongRacingThreads) {
  OnceLock<std::string> cell;
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_EQ(cell.once().raw().state.load(), 3u);
  std::atomic<int> runs{0};
  // The threads spin on this flag so that they reach get_or_init close together instead of in the
  // order they were started.
  std::atomic<bool> go{false};
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&, i] {
      while (!go.load()) {
      }
      // The result is a reference into the cell, so equal addresses prove that the threads share
      // one object and not equal copies. Each thread writes its own element of seen, which needs
      // no lock.
      seen[i] = &cell.get_or_init([&] {
        runs.fetch_add(1);
        return std::string("initialised value, long enough to allocate");
      });
    });
  go = true;
  for (auto& t : ts) t.join();
  EXPECT_EQ(runs.load(), 1);
  for (auto* p : seen) EXPECT_EQ(p, cell.get());
  EXPECT_EQ(*cell.get(), "initialised value, long enough to allocate");
  EXPECT_EQ(cell.once().raw().state.load(), 0u);
}

TEST(SyncOnceLock, FailedInitialiserLeavesTheCellEmptyAndRetryable) {
  OnceLock<int> cell;
  int calls = 0;
  auto failing = [&]() -> Result<int, std::string> {
    // Both initialisers count here, so the final 2 stands for one failed run and one successful
    // run, with none for the filled cell.
    ++calls;
    return Err{std::string("not yet")};
  };
  auto r = cell.get_or_try_init(failing);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error(), "not yet");
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_EQ(cell.once().raw().state.load(), 2u);  // the failed run poisoned it

  // The poisoned word does not stop this call: the new initialiser runs, and its success takes the
  // word from 2 to 0.
  auto ok = cell.get_or_try_init([&]() -> Result<int, std::string> {
    ++calls;
    return 17;
  });
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(*ok.value(), 17);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(cell.once().raw().state.load(), 0u);
  // A filled cell does not run initialisers.
  auto again = cell.get_or_try_init(failing);
  ASSERT_TRUE(again.is_ok());
  EXPECT_EQ(*again.value(), 17);
  EXPECT_EQ(calls, 2);
}

TEST(SyncOnceLock, SetTakeAndWait) {
  OnceLock<std::vector<int>> cell;
  EXPECT_TRUE(cell.set({1, 2, 3}));
  // Setting a filled cell reports false and keeps the old value, hence the size of 3 below.
  EXPECT_FALSE(cell.set({4}));
  EXPECT_EQ(cell.get()->size(), 3u);
  // Taking moves the value out and leaves the cell unset, so a second take finds nothing and the
  // later set succeeds.
  auto v = cell.take();
  ASSERT_TRUE(v.is_some());
  EXPECT_EQ(v->size(), 3u);
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_FALSE(cell.take().is_some());

  std::atomic<const std::vector<int>*> waited{nullptr};
  // The thread may reach wait before or after the set; in both orders it has to return a reference
  // to the stored value.
  std::thread t([&] { waited = &cell.wait(); });
  EXPECT_TRUE(cell.set({9}));
  t.join();
  EXPECT_EQ(waited.load(), cell.get());
  EXPECT_EQ((*cell.get())[0], 9);
}

TEST(SyncOnceLock, UnwindingInitialiserLeavesTheCellRetryable) {
  OnceLock<int> cell;
  try {
    cell.get_or_init([]() -> int { throw 1; });
  } catch (int) {
  }
  EXPECT_EQ(cell.get(), nullptr);
  // The run that threw left no value behind, so this initialiser runs and its 5 is returned.
  EXPECT_EQ(cell.get_or_init([] { return 5; }), 5);
}

int compute_answer() { return 42; }

TEST(SyncLazyLock, ComputesOnFirstAccessOnly) {
  // The counter is static because a lambda that converts to a plain function pointer cannot
  // capture.
  static std::atomic<int> runs{0};
  LazyLock<std::string, std::string (*)()> lazy([] {
    runs.fetch_add(1);
    return std::string("lazy");
  });
  // Construction stores the initialiser without running it; the first of the racing accesses below
  // does that.
  EXPECT_EQ(runs.load(), 0);
  std::vector<std::thread> ts;
  for (int i = 0; i < 6; ++i) ts.emplace_back([&] { EXPECT_EQ(*lazy, "lazy"); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(lazy->size(), 4u);
  EXPECT_EQ(runs.load(), 1);

  static LazyLock<int> global(compute_answer);
  EXPECT_EQ(*global, 42);
}

TEST(SyncLazyLock, StatefulInitialiserIsDestroyedExactlyOnce) {
  // Static because the member functions of a local struct cannot use the automatic variables
  // around it.
  static int destroyed = 0;
  struct Init {
    int v;
    Init(int x) : v(x) {}
    // The moved-from object is marked with -1, so the destructor counts just the object that still
    // carries the initialiser. For Init(1), the temporary ends as -1 and is not counted, while the
    // one inside the lock counts once.
    Init(Init&& o) noexcept : v(o.v) { o.v = -1; }
    ~Init() {
      if (v != -1) ++destroyed;
    }
    int operator()() const { return v * 2; }
  };
  // Clears the count in case the test is repeated in the same process.
  destroyed = 0;
  { LazyLock<int, Init> unused(Init(1)); }
  EXPECT_EQ(destroyed, 1);  // never forced: the initialiser is dropped
  destroyed = 0;
  {
    LazyLock<int, Init> used(Init(4));
    // Forcing runs the stored initialiser, 4 * 2 = 8, and destroys it at once. Destroying the lock
    // afterwards must not do so again, so the count stays at 1 after the block.
    EXPECT_EQ(used.force(), 8);
    EXPECT_EQ(destroyed, 1);  // consumed by forcing
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(SyncLazyLock, PoisonedForGood) {
  LazyLock<int> lazy([]() -> int { throw 3; });
  try {
    lazy.force();
  } catch (int) {
  }
  EXPECT_EQ(lazy.once().raw().state.load(), 2u);
  // The second force does not run the initialiser again but panics, which would end the test
  // program; hence the child.
  auto r = orva_test::run_in_child([&] { lazy.force(); });
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("LazyLock instance has previously been poisoned\n"), std::string::npos)
      << orva_test::describe(r);
}

}  // namespace

#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/sync/mutex.hpp>

namespace {

// A real panic out of the initialiser poisons the LazyLock for good; the
// poisoned-access panic itself runs inside the once and leaves it poisoned.
TEST(SyncLazyLock, PanickingInitialiserPoisonsForGood) {
  auto r = orva_test::run_in_child([] {
    static LazyLock<int> lazy(
        []() -> int { orva::panicking::panic("no value today", ORVA_LOCATION()); });
    // The first round gets the initialiser's own panic and the second the poisoned-access panic.
    // Exit codes 10 and 11 mean the access returned in that round, 20 and 21 that the word was not
    // 2.
    for (int i = 0; i < 2; ++i) {
      auto caught = orva::panic::catch_unwind([] { return *lazy; });
      if (caught.is_ok()) _exit(10 + i);
      // The caught payload belongs to the catcher and is released by hand.
      caught.error().destroy();
      if (lazy.once().raw().state.load() != 2u) _exit(20 + i);
    }
    // A OnceLock ignores poison: a panicking initialiser leaves it retryable.
    static OnceLock<int> cell;
    auto caught = orva::panic::catch_unwind([] {
      return cell.get_or_init([]() -> int { orva::panicking::panic("not yet", ORVA_LOCATION()); });
    });
    if (caught.is_ok()) _exit(30);
    caught.error().destroy();
    if (cell.get() != nullptr || cell.get_or_init([] { return 8; }) != 8) _exit(31);
    // Guards release while a panic unwinds through the critical section.
    static orva::sync::Mutex<int> m(0);
    auto in_lock = orva::panic::catch_unwind([] {
      auto g = m.lock().unwrap();
      *g = 1;
      orva::panicking::panic("inside the lock", ORVA_LOCATION());
    });
    if (in_lock.is_ok()) _exit(40);
    in_lock.error().destroy();
    // into_inner is used because unwrap would panic on the poisoned lock. The 1 written before the
    // panic is still there.
    if (m.raw().futex.load() != 0u || !m.is_poisoned() || *m.lock().into_inner() != 1) _exit(41);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  const char* texts[] = {"no value today\n", "LazyLock instance has previously been poisoned\n",
                         "not yet\n", "inside the lock\n"};
  // The panics were caught, yet their messages still have to appear in the child's error output.
  for (const char* t : texts) EXPECT_NE(r.err.find(t), std::string::npos) << t << "\n" << r.err;
}

}  // namespace

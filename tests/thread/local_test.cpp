// Thread-local slots with destructors, in this process's own threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <type_traits>
#include <csignal>

#include "support/sink.hpp"
#include "support/child.hpp"

#include <orva/fmt/args.hpp>
#include <orva/sys/thread_local/native/eager.hpp>
#include <orva/thread/local.hpp>

using orva::sys::thread_local_::native::eager::State;
using orva::sys::thread_local_::native::eager::Storage;

namespace {

// Shared by the tests of this file, so a test that counts resets both before it starts a thread.
std::atomic<int> MADE{0}, DESTROYED{0};

struct Counted {
  int v;
  explicit Counted(int x) : v(x) { MADE.fetch_add(1); }
  ~Counted() { DESTROYED.fetch_add(1); }
};

// The type of the lambda is the initialiser: a thread's first get() runs it and stores Counted(5).
thread_local Storage<Counted, decltype([] { return Counted(5); })> SLOT;
thread_local Storage<int> PLAIN_INT;

// A trivial destructor means the language runs nothing for the slot at thread exit, even though
// Counted has a destructor; the storage has to arrange that call itself.
static_assert(std::is_trivially_destructible_v<Storage<Counted>>);

TEST(EagerStorage, FirstAccessMakesTheValueOnceAndThreadExitDestroysIt) {
  MADE = 0;
  DESTROYED = 0;
  std::thread([] {
    // Asking for the state must not create the value, otherwise Initial could not be seen here.
    EXPECT_EQ(SLOT.state(), State::Initial);
    EXPECT_EQ(SLOT.get().v, 5);
    EXPECT_EQ(SLOT.state(), State::Alive);
    // The 6 written here is read back through try_get, which shows that later accesses reach the
    // same object and do not run the initialiser again.
    SLOT.get().v = 6;
    auto r = SLOT.try_get();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ((*r.value()).v, 6);
  }).join();
  // Read after the join, because the value is destroyed while the thread exits.
  EXPECT_EQ(MADE.load(), 1);
  EXPECT_EQ(DESTROYED.load(), 1);
}

TEST(EagerStorage, ThreadsThatNeverTouchTheSlotDestroyNothing) {
  MADE = 0;
  DESTROYED = 0;
  // The thread uses another slot, so SLOT stays in its initial state and has no value to destroy.
  std::thread([] { EXPECT_EQ(PLAIN_INT.get(), 0); }).join();
  EXPECT_EQ(MADE.load(), 0);
  EXPECT_EQ(DESTROYED.load(), 0);
}

TEST(AccessError, DisplayAndDebug) {
  const orva::thread::local::AccessError e;
  using orva::fmt::format_args;
  using orva_test::render;
  // The message has 17 characters, so width 20 adds three spaces on the left, and precision 7
  // keeps just "already". Debug prints the bare type name in both its plain and its alternate
  // form.
  const std::pair<std::string, const char*> cases[] = {
      {render(format_args<"{}">(e)), "already destroyed"},
      {render(format_args<"[{:>20}]">(e)), "[   already destroyed]"},
      {render(format_args<"[{:.7}]">(e)), "[already]"},
      {render(format_args<"{:?}">(e)), "AccessError"},
      {render(format_args<"{:#?}">(e)), "AccessError"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(AccessError, ThePanicNamesTheCallerLocation) {
  // Static, so that the lambda below can name it without a capture.
  static constexpr orva::panic::Location loc{"caller.zk", 12, 34};
  auto r = orva_test::run_in_child([] { orva::thread::local::panic_access_error(loc); });
  EXPECT_NE(r.err.find("caller.zk:12:34"), std::string::npos) << orva_test::describe(r);
  EXPECT_NE(
      r.err.find(
          "cannot access a Thread Local Storage value during or after destruction: AccessError\n"),
      std::string::npos)
      << orva_test::describe(r);
  // The panic unwinds out of the child function: status 101, as from main.
  EXPECT_EQ(r.exit_code, 101);
}

}  // namespace

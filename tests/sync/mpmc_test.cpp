// The channel wait context: what a new context holds, the one-shot selection,
// parking until selected, the per-thread cache; and the channel error texts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <orva/sync/mpmc/context.hpp>
#include <orva/sync/mpmc/waker.hpp>
#include <orva/sync/mpmc/zero.hpp>
#include <orva/sync/mpsc.hpp>
#include <orva/thread/current.hpp>

#include "support/child.hpp"
#include "support/render.hpp"
#include "sync/sync_support.hpp"

using orva::sync::mpmc::context::Context;
using orva::sync::mpmc::select::Selected;
using orva::time::Duration;
using orva::time::Instant;
using orva_test::show;

namespace {

// Exercises the context in which a channel operation waits: a slot for one selected outcome, a
// slot for a packet, the owner's thread handle and a reference count shared by clones. The
// selection tests follow a cycle of try_select, wait_until and reset, either on one thread or with
// a second thread that selects and then unparks the sleeping owner. The other tests cover reuse of
// a context by its thread, a run in a separate program, and the texts of the error types and of a
// token.
TEST(MpmcContext, NewHoldsTheCurrentThreadAndNothingSelected) {
  Context cx = Context::new_();
  auto* rec = cx.record();
  EXPECT_EQ(rec->strong.load(), 1u);
  EXPECT_EQ(rec->weak.load(), 1u);
  EXPECT_EQ(rec->inner.select.load(), 0u);
  EXPECT_EQ(rec->inner.packet.load(), nullptr);
  // The id is the address of DUMMY as this thread sees it. The second thread below gets a
  // different value, so the address has to differ from thread to thread.
  EXPECT_EQ(cx.thread_id(),
            reinterpret_cast<orva::usize>(&orva::sync::mpmc::waker::current_thread_id::DUMMY));
  auto me = orva::thread::current::current();
  EXPECT_TRUE(cx.thread() == me);  // the same record, not a copy
  me.drop();
  orva::usize other = 0;
  std::thread([&] { other = Context::new_().thread_id(); }).join();
  EXPECT_NE(other, cx.thread_id());
  Context again = cx.clone();
  // A clone points at the same record, so the strong count goes from 1 to 2.
  EXPECT_EQ(rec->strong.load(), 2u);
}

TEST(MpmcContext, TheFirstSelectionWins) {
  Context cx = Context::new_();
  int token = 0;
  EXPECT_TRUE(cx.try_select(Selected::operation(&token)).is_ok());
  // A losing try_select changes nothing and hands back the selection that already fills the slot,
  // here the operation on token.
  auto second = cx.try_select(Selected::disconnected());
  ASSERT_TRUE(second.is_err());
  EXPECT_TRUE(second.error() == Selected::operation(&token));
  EXPECT_TRUE(cx.selected().is_operation());
  // Without the reset the slot would still hold the operation, and the aborted selection below
  // would fail as the second one did.
  cx.reset();
  EXPECT_TRUE(cx.selected().is_waiting());
  EXPECT_TRUE(cx.try_select(Selected::aborted()).is_ok());
}

TEST(MpmcContext, WaitUntilParksUntilSelected) {
  Context cx = Context::new_();
  // A deadline already passed selects ABORTED without sleeping.
  EXPECT_TRUE(cx.wait_until(Instant::now()).is_aborted());
  cx.reset();
  int token = 0;
  int packet = 7;
  std::atomic<pid_t> tid{0};
  // The clone shares the record, so what the other thread selects lands in the slot the owner
  // waits on.
  Context shared = cx.clone();
  std::thread other([&] {
    // Wait until the owner sleeps on its parker, then select and wake it.
    while (tid.load() == 0) usleep(100);
    sync_test::wait_until_sleeping(tid.load(), &shared.thread().parker().state);
    // The selection has to be in place before the unpark, so that the woken owner finds an
    // outcome. The packet is stored after the selection, and the owner fetches it through
    // wait_packet.
    ASSERT_TRUE(shared.try_select(Selected::operation(&token)).is_ok());
    shared.store_packet(&packet);
    shared.unpark();
  });
  tid = sync_test::current_tid();
  Selected s = cx.wait_until(orva::None);
  other.join();
  EXPECT_TRUE(s == Selected::operation(&token));
  EXPECT_EQ(cx.wait_packet(), &packet);
}

TEST(MpmcContext, TimedOutWaitLosesToAnEarlierSelection) {
  Context cx = Context::new_();
  EXPECT_TRUE(cx.try_select(Selected::disconnected()).is_ok());
  // The deadline has passed, but the slot is already taken, so the timeout cannot put aborted
  // there and the earlier outcome is returned.
  EXPECT_TRUE(cx.wait_until(Instant::now()).is_disconnected());
  cx.reset();
  // Nobody selects this time, so the deadline has to run out and the wait ends as aborted.
  Instant deadline = *Instant::now().checked_add(Duration(0, 2'000'000));
  EXPECT_TRUE(cx.wait_until(deadline).is_aborted());
}

TEST(MpmcContext, WithReusesTheThreadsContext) {
  // A new thread starts with a per-thread cache that no earlier test has touched.
  std::thread([] {
    orva::sync::mpmc::context::ContextRecord* first = nullptr;
    Context::with([&](const Context& cx) {
      first = cx.record();
      (void)cx.try_select(Selected::aborted());
      // A nested use gets a context of its own.
      Context::with([&](const Context& inner) {
        EXPECT_NE(inner.record(), first);
        EXPECT_TRUE(inner.selected().is_waiting());
      });
    });
    Context::with([&](const Context& cx) {
      // The outer use has ended, so its record is free to be handed out again; the same address
      // proves the reuse.
      EXPECT_EQ(cx.record(), first);
      EXPECT_TRUE(cx.selected().is_waiting());  // reset for the new wait
    });
  }).join();
}

TEST(MpmcContext, AfterTheThreadsLocalDataIsGone) {
  orva_test::ChildSpec spec;
  spec.program = orva_test::program_path("park_probe");
  spec.args = {"context-after-destroyed"};
  auto r = orva_test::run_child(spec);
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  // The select value 0 is the one a new context holds, so even this late the context starts out
  // waiting.
  EXPECT_EQ(r.out, "context id=same name=none select=0\n");
}

TEST(MpmcErrors, Texts) {
  using orva::sync::mpsc::RecvError;
  using orva::sync::mpsc::RecvTimeoutError;
  using orva::sync::mpsc::TryRecvError;
  // The plain form gives a sentence for the user, while the debug form further down gives the bare
  // name of the type or variant.
  EXPECT_EQ(show<"{}">(RecvError{}), "receiving on a closed channel");
  EXPECT_EQ(show<"{}">(TryRecvError::Empty), "receiving on an empty channel");
  EXPECT_EQ(show<"{}">(TryRecvError::Disconnected), "receiving on a closed channel");
  // Both try-receive texts are 29 bytes long, yet differ.
  EXPECT_EQ(show<"{}">(TryRecvError::Empty).size(), 29u);
  EXPECT_EQ(show<"{}">(TryRecvError::Disconnected).size(), 29u);
  EXPECT_EQ(show<"{}">(RecvTimeoutError::Timeout), "timed out waiting on channel");
  EXPECT_EQ(show<"{}">(RecvTimeoutError::Disconnected),
            "channel is empty and sending half is closed");
  // The numeric values of the variants are pinned as well as their texts.
  EXPECT_EQ(static_cast<int>(TryRecvError::Disconnected), 1);
  EXPECT_EQ(static_cast<int>(RecvTimeoutError::Timeout), 0);
  EXPECT_EQ(show<"{:?}">(RecvError{}), "RecvError");
  EXPECT_EQ(show<"{:?}">(TryRecvError::Empty), "Empty");
  EXPECT_EQ(show<"{:?}">(RecvTimeoutError::Disconnected), "Disconnected");
}

TEST(MpmcErrors, ZeroTokenDebugFollowsTheHexFlags) {
  // 0x7f3a is 7*4096 + 15*256 + 3*16 + 10 = 32570. The x and X flags choose the case of the hex
  // digits, and a width of 8 pads the five decimal digits with three spaces.
  orva::sync::mpmc::zero::ZeroToken t{0x7f3a};
  EXPECT_EQ(show<"{:?}">(t), "32570");
  EXPECT_EQ(show<"{:x?}">(t), "7f3a");
  EXPECT_EQ(show<"{:X?}">(t), "7F3A");
  EXPECT_EQ(show<"{:>8?}">(t), "   32570");
}

}  // namespace

// Poisoning: a holder that panics poisons the lock, later lockers get the
// guard with a poisoned verdict, and a lock taken while already panicking
// does not poison. Also the non-poisoning locks and the error texts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/sync/condvar.hpp>
#include <orva/sync/mutex.hpp>
#include <orva/sync/nonpoison.hpp>
#include <orva/sync/nonpoison/condvar.hpp>
#include <orva/sync/nonpoison/mutex.hpp>
#include <orva/sync/nonpoison/rwlock.hpp>
#include <orva/sync/rwlock.hpp>

#include "support/child.hpp"
#include "support/render.hpp"

using orva_test::show;

namespace {

// Makes lock holders panic and checks what the next locker gets. panic_text runs a closure,
// catches its panic and returns the message, which payload_text copies out before it destroys the
// payload, so a test can panic and carry on. The poison flag is separate from the lock word: the
// word returns to 0 when the guard is destroyed, while the flag stays until clear_poison. The
// locks without such a flag and the texts of the error types are checked as well.
std::string payload_text(orva::any::BoxAny& p) {
  orva::Str s = orva::panicking::payload_as_str(p.as_ref());
  std::string out(s.ptr, s.len);
  p.destroy();
  return out;
}

// A closure that ends normally gives "<no panic>", so a missing panic shows up as a wrong text in
// the comparison.
template <typename F>
std::string panic_text(F f) {
  auto r = orva::panic::catch_unwind(f);
  if (r.is_ok()) return "<no panic>";
  return payload_text(r.error());
}

void panic_now(const char* msg) {
  orva::panicking::panic(orva::Str::from_cstr(msg), ORVA_LOCATION());
}

// Locks in its destructor, which runs while a panic unwinds past it.
template <typename L>
struct LocksWhileUnwinding {
  L* lock;
  // into_inner takes the guard whatever the verdict. An unwrap could panic on a poisoned lock, and
  // a second panic leaving a destructor during unwinding would end the program.
  ~LocksWhileUnwinding() {
    auto g = lock->lock().into_inner();
    *g += 1;
  }
};

TEST(SyncPoison, APanickingHolderPoisonsTheMutex) {
  orva::sync::Mutex<int> m(0);
  EXPECT_EQ(panic_text([&] {
              auto g = m.lock().unwrap();
              *g = 1;
              panic_now("holder failed");
            }),
            "holder failed");
  EXPECT_TRUE(m.is_poisoned());
  EXPECT_EQ(m.raw().futex.load(), 0u);  // released while unwinding
  {
    auto r = m.lock();
    EXPECT_TRUE(r.is_err());
    EXPECT_TRUE(r.is_poisoned());
    // The lock is held all the same, and the value is what the holder left.
    EXPECT_EQ(m.raw().futex.load(), 1u);
    // The guard moves out of the result into g, which holds the lock to the end of the block.
    auto g = std::move(r).into_inner();
    EXPECT_EQ(*g, 1);
    *g = 2;
  }
  EXPECT_EQ(m.raw().futex.load(), 0u);
  {
    auto t = m.try_lock();
    EXPECT_TRUE(t.is_poisoned());
    EXPECT_EQ(t.error_kind(), orva::sync::poison::TryLockErrorKind::Poisoned);
    // into_inner gives an Option here, because a try may also end without a guard when the lock is
    // busy. A poisoned verdict still carries one.
    auto g = std::move(t).into_inner();
    ASSERT_TRUE(g.is_some());
    EXPECT_EQ(**g, 2);
  }
  // A clean locker does not clear the flag; only clear_poison does.
  EXPECT_TRUE(m.is_poisoned());
  m.clear_poison();
  // The guard inside this temporary result is released at the end of the statement.
  EXPECT_TRUE(m.lock().is_ok());
}

TEST(SyncPoison, UnwrapOfAPoisonedVerdictPanics) {
  orva::sync::Mutex<int> m(0);
  (void)panic_text([&] {
    // The guard is alive when the panic starts, which leaves the mutex poisoned for the checks
    // below.
    auto g = m.lock().unwrap();
    panic_now("first");
  });
  EXPECT_EQ(panic_text([&] { (void)m.lock().unwrap(); }),
            "called `Result::unwrap()` on an `Err` value: PoisonError { .. }");
  // That panic happened while the guard was held inside unwrap's result:
  // the lock was released again.
  EXPECT_EQ(m.raw().futex.load(), 0u);
  EXPECT_EQ(panic_text([&] {
              // g keeps the lock, so the try cannot get it and reports WouldBlock although the
              // mutex is also poisoned. An unwrap on this line would already panic over the
              // poison.
              auto g = m.lock().into_inner();
              (void)m.try_lock().unwrap();
            }),
            "called `Result::unwrap()` on an `Err` value: WouldBlock");
  // With the lock free, the same call gets it and reports the poison instead.
  EXPECT_EQ(panic_text([&] { (void)m.try_lock().unwrap(); }),
            "called `Result::unwrap()` on an `Err` value: Poisoned(..)");
}

TEST(SyncPoison, LockingWhileAlreadyPanickingDoesNotPoison) {
  orva::sync::Mutex<int> m(0);
  EXPECT_EQ(panic_text([&] {
              // d holds no guard yet; its destructor takes the lock after the panic has begun.
              // Such a guard does not poison on release, and the value goes from 0 to 1.
              LocksWhileUnwinding<orva::sync::Mutex<int>> d{&m};
              panic_now("outer");
            }),
            "outer");
  EXPECT_FALSE(m.is_poisoned());
  EXPECT_EQ(*m.lock().unwrap(), 1);

  // But a guard taken before the panic and released by it does.
  orva::sync::Mutex<int> held(0);
  (void)panic_text([&] {
    // The guard on held exists before the panic starts. Locals are destroyed in reverse order, so
    // d locks and releases m first, and then held is released and poisoned.
    auto g = held.lock().unwrap();
    LocksWhileUnwinding<orva::sync::Mutex<int>> d{&m};
    panic_now("outer");
  });
  EXPECT_TRUE(held.is_poisoned());
  EXPECT_FALSE(m.is_poisoned());
}

TEST(SyncPoison, APanicInAnotherThreadPoisonsForEveryone) {
  orva::sync::Mutex<int> m(0);
  std::thread t([&] {
    (void)orva::panic::catch_unwind([&] {
      // The panic is caught within the thread's own function, so the thread ends normally and join
      // returns; the poison stays in the mutex for the main thread.
      auto g = m.lock().unwrap();
      panic_now("worker");
    });
  });
  t.join();
  EXPECT_TRUE(m.lock().is_err());
  // A C++ exception is not a panic.
  orva::sync::Mutex<int> c(0);
  try {
    auto g = c.lock().unwrap();
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(c.is_poisoned());
}

TEST(SyncPoison, OnlyWritersPoisonTheReaderWriterLock) {
  orva::sync::RwLock<int> l(0);
  (void)panic_text([&] {
    // A reader's panic leaves no poison, and its share of the lock is still given back, so the
    // state is 0 again.
    auto g = l.read().unwrap();
    panic_now("reader");
  });
  EXPECT_FALSE(l.is_poisoned());
  EXPECT_EQ(l.raw().state.load(), 0u);
  (void)panic_text([&] {
    auto g = l.write().unwrap();
    *g = 5;
    panic_now("writer");
  });
  EXPECT_TRUE(l.is_poisoned());
  EXPECT_EQ(l.raw().state.load(), 0u);
  {
    auto r = l.read();
    EXPECT_TRUE(r.is_err());
    // Readers see the poison that the writer left, and with it the 5 written before the panic.
    EXPECT_EQ(*std::move(r).into_inner(), 5);
  }
  EXPECT_TRUE(l.write().is_err());
  EXPECT_TRUE(l.try_read().is_poisoned());
  EXPECT_TRUE(l.try_write().is_poisoned());
  {
    // With this write guard alive, try_read reports would-block rather than poisoned: a busy lock
    // comes before the poison verdict.
    auto w = l.write().into_inner();
    EXPECT_TRUE(l.try_read().is_would_block());
  }
  // A writer that locks while already panicking does not poison either.
  orva::sync::RwLock<int> fresh(0);
  struct WritesWhileUnwinding {
    orva::sync::RwLock<int>* l;
    // The guard is a temporary, so the lock is taken, the value raised and the lock released
    // within this one statement.
    ~WritesWhileUnwinding() { *l->write().into_inner() += 1; }
  };
  (void)panic_text([&] {
    WritesWhileUnwinding d{&fresh};
    panic_now("outer");
  });
  EXPECT_FALSE(fresh.is_poisoned());
  EXPECT_EQ(*fresh.read().unwrap(), 1);
}

// The library's own poisoning mutex: a formatting function that panics
// while a print writes into the thread's capture leaves the capture
// poisoned; the next lock gets the guard with a poisoned verdict, and
// printing into it goes on.
struct Exploding {};

}  // namespace

namespace orva::fmt {
// The specialisation has to stand in the namespace of the Display template, which is why the
// unnamed namespace is closed before it and opened again after it.
template <>
struct Display<Exploding> {
  static Result fmt(const Exploding&, Formatter&) {
    // The panic starts in the middle of a print, while the capture's lock is held. The return
    // below just satisfies the signature.
    panic_now("formatting failed");
    return RESULT_OK;
  }
};
}  // namespace orva::fmt

namespace {

TEST(SyncPoison, PanicWhileHoldingTheOutputCaptureMutex) {
  // The replaced output capture stays in the child, and exit codes 3 to 6 tell which check failed.
  auto r = orva_test::run_in_child([] {
    namespace stdio = orva::io::stdio;
    // The test keeps cap for itself, so it can look at the buffer after the capture has been
    // handed to the printing code.
    stdio::OutputCapture cap = stdio::OutputCapture::new_();
    (void)stdio::set_output_capture(orva::Option<stdio::OutputCapture>(cap));
    stdio::_print(ORVA_FORMAT_ARGS("before "));
    auto caught =
        orva::panic::catch_unwind([] { stdio::_print(ORVA_FORMAT_ARGS("{}", Exploding{})); });
    if (caught.is_ok()) _exit(3);
    caught.error().destroy();
    if (!cap.buffer().is_poisoned()) _exit(4);
    {
      // The inner block releases this guard before the next print, which needs the same lock.
      auto l = cap.buffer().lock();
      if (!l.is_err()) _exit(5);
    }
    (void)stdio::set_output_capture(orva::Option<stdio::OutputCapture>(cap));
    stdio::_print(ORVA_FORMAT_ARGS("after"));
    (void)stdio::set_output_capture(orva::None);
    // The text from before and after the panic stands in one buffer, and the failed print has
    // added nothing.
    orva::string::String s = cap.contents();
    if (!(s.as_str() == orva::Str("before after"))) _exit(6);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  // The panic's report went to the error output and not into the capture.
  EXPECT_NE(r.err.find("formatting failed"), std::string::npos) << r.err;
}

TEST(SyncPoison, ErrorTexts) {
  orva::sync::Mutex<int> m(0);
  (void)panic_text([&] {
    auto g = m.lock().unwrap();
    panic_now("x");
  });
  // The error carries the guard, so the mutex stays locked for as long as e lives, and get_ref
  // leads to the value through that guard.
  auto e = m.lock().err();
  ASSERT_TRUE(e.is_some());
  EXPECT_EQ(show<"{}">(*e), "poisoned lock: another thread panicked while holding it");
  EXPECT_EQ(show<"{:?}">(*e), "PoisonError { .. }");
  EXPECT_EQ(*e->get_ref(), 0);
  using K = orva::sync::poison::TryLockErrorKind;
  EXPECT_EQ(show<"{}">(K::WouldBlock), "try_lock failed because the operation would block");
  EXPECT_EQ(show<"{:?}">(K::WouldBlock), "WouldBlock");
  EXPECT_EQ(show<"{:?}">(K::Poisoned), "Poisoned(..)");
  EXPECT_EQ(show<"{}">(K::Poisoned), "poisoned lock: another thread panicked while holding it");
}

TEST(SyncNonpoison, PanicsLeaveNothingBehind) {
  orva::sync::nonpoison::Mutex<int> m(0);
  (void)panic_text([&] {
    // lock gives the guard itself here: without a poison flag there is no verdict to unwrap.
    auto g = m.lock();
    *g = 4;
    panic_now("holder");
  });
  EXPECT_EQ(m.raw().futex.load(), 0u);
  // The 4-byte lock word and the 4-byte int make 8. The poison flag, with its padding, brings the
  // other mutex to 12.
  static_assert(sizeof(orva::sync::nonpoison::Mutex<int>) == 8);
  static_assert(sizeof(orva::sync::Mutex<int>) == 12);
  {
    auto g = m.lock();
    EXPECT_EQ(*g, 4);
    // g still holds the lock, so the try fails; the same try succeeds once the block has ended.
    auto t = m.try_lock();
    EXPECT_TRUE(t.is_err());
  }
  auto t = m.try_lock();
  ASSERT_TRUE(t.is_ok());
  EXPECT_EQ(*t.value(), 4);

  orva::sync::nonpoison::RwLock<int> l(1);
  {
    auto r1 = l.read();
    // A second reader is let in beside the first, which gives 1 + 1 = 2, while a writer is refused
    // as long as they hold the lock.
    auto r2 = l.try_read();
    ASSERT_TRUE(r2.is_ok());
    EXPECT_EQ(*r1 + *r2.value(), 2);
    EXPECT_TRUE(l.try_write().is_err());
  }
  {
    auto w = l.write();
    *w = 9;
    EXPECT_TRUE(l.try_read().is_err());
  }
  EXPECT_EQ(*l.read(), 9);
}

TEST(SyncNonpoison, ConditionVariableHandOff) {
  orva::sync::nonpoison::Mutex<int> m(0);
  orva::sync::nonpoison::Condvar cv;
  std::thread t([&] {
    *m.lock() = 1;
    // The guard in the statement above was a temporary, so the mutex is free again before the
    // notify.
    cv.notify_one();
  });
  {
    auto g = m.lock();
    // The condition is tested before sleeping, so a notify that comes too early is not lost: the
    // value is then already 1 and the wait returns at once. g holds the lock again afterwards.
    cv.wait_while(g, [](int v) { return v == 0; });
    EXPECT_EQ(*g, 1);
    EXPECT_TRUE(cv.wait_timeout(g, orva::time::Duration(0, 0)).timed_out());
  }
  t.join();
}

TEST(SyncNonpoison, Texts) {
  orva::sync::nonpoison::WouldBlock wb;
  EXPECT_EQ(show<"{}">(wb), "try_lock failed because the operation would block");
  EXPECT_EQ(show<"{:?}">(wb), "WouldBlock");
  // Both condition variables print the same short form, with no fields shown.
  orva::sync::Condvar poisoning;
  orva::sync::nonpoison::Condvar plain;
  EXPECT_EQ(show<"{:?}">(poisoning), "Condvar { .. }");
  EXPECT_EQ(show<"{:?}">(plain), "Condvar { .. }");
}

}  // namespace

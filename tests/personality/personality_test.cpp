// The personality routine driven by the system unwinder through frames that
// clang compiled with it (fixtures.ll): cleanup, catch and filter regions,
// uncovered calls, foreign exceptions and forced unwinds.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>
#include <unwind.h>

#include <orva/any.hpp>
#include <orva/panic.hpp>
#include <orva/panic/exception.hpp>
#include <orva/panicking.hpp>

#include "panicking/report_text.hpp"
#include "support/child.hpp"

using orva::Str;
using orva::any::BoxAny;
using orva_test::normalize_report;
using orva_test::run_in_child;

namespace {
// Passed to the panics raised here with an explicit location, which is why the expected reports
// read src/fixture.zk:7:3.
constexpr orva::panic::Location LOC{Str("src/fixture.zk"), 7, 3};
// Set only inside run_in_child bodies. There the counter cannot be read back after an abort, so
// the pad reports on standard error instead.
bool g_note_cleanups = false;
}  // namespace

extern "C" {
// These have C linkage so that their names match the symbols defined in the fixture module. Each
// calls f(d). The catching ones return 1 when f panicked and 0 when it returned normally.
void fx_cleanup(void (*f)(void*), void* d, int* counter);
int fx_catch(void (*f)(void*), void* d, BoxAny* out);
int fx_catch_raw(void (*f)(void*), void* d, void** exception);
int fx_cleanup_then_catch(void (*f)(void*), void* d, int* counter, BoxAny* out);
void fx_filter(void (*f)(void*), void* d);
void fx_uncovered_before(void (*f)(void*), void* d, int* counter);
void fx_uncovered_after(void (*f)(void*), void* d, int* counter);

// The text goes straight to the descriptor, not through a stdio buffer, so it is not lost when the
// process aborts right afterwards.
void fixture_cleanup_ran(int* counter) {
  ++*counter;
  if (g_note_cleanups) (void)!write(2, "cleanup ran\n", 12);
}
// The line written first shows that the pad was entered. The panic after it must not unwind, so it
// ends in an abort.
void fixture_filter_pad() {
  (void)!write(2, "filter pad\n", 11);
  orva::panicking::panic_cannot_unwind(LOC);
}
void fixture_nothing() {}
void fixture_call(void (*f)(void*), void* d) { f(d); }
}

namespace {

void panic_boom(void*) { orva::panicking::panic("boom", LOC); }
void do_nothing(void*) {}

// Packs the three arguments of fx_cleanup behind one void*, so that through_cleanup can itself be
// the callee of another fixture. This puts a cleanup frame below a catching one.
struct Nested {
  void (*f)(void*);
  void* d;
  int* counter;
};
void through_cleanup(void* p) {
  auto* n = static_cast<Nested*>(p);
  fx_cleanup(n->f, n->d, n->counter);
}

// Only looks at the payload and copies its text. The box stays with the caller, who still has to
// call destroy().
std::string payload_text(const BoxAny& b) {
  return std::string(orva::panicking::payload_as_str(b.as_ref()).ptr,
                     orva::panicking::payload_as_str(b.as_ref()).len);
}

// The cleanup count tells the cases apart: with no cleanup region on the way it stays 0, and in
// the other two cases the pad must run exactly once, whether it sits in a lower frame or in the
// catching frame itself.
TEST(Personality, CleanupRunsOnceAndCatchStopsThePanic) {
  struct Case {
    const char* name;
    bool through_cleanup;
    bool same_frame;
  } cases[] = {{"catch only", false, false},
               {"cleanup below catch", true, false},
               {"cleanup and catch in one frame", false, true}};
  for (auto& c : cases) {
    int counter = 0;
    BoxAny payload{};
    int caught;
    Nested n{&panic_boom, nullptr, &counter};
    if (c.same_frame)
      caught = fx_cleanup_then_catch(&panic_boom, nullptr, &counter, &payload);
    else if (c.through_cleanup)
      caught = fx_catch(&through_cleanup, &n, &payload);
    else
      caught = fx_catch(&panic_boom, nullptr, &payload);
    EXPECT_EQ(caught, 1) << c.name;
    EXPECT_EQ(counter, (c.through_cleanup || c.same_frame) ? 1 : 0) << c.name;
    EXPECT_EQ(payload_text(payload), "boom") << c.name;
    // A caught panic must be fully closed. The next case panics in the same process, and a count
    // left above 0 would make it look like a panic during a panic.
    EXPECT_FALSE(orva::panicking::panicking()) << c.name;
    EXPECT_EQ(orva::panicking::panic_count::get_count(), 0u) << c.name;
    payload.destroy();
  }
}

// The callee returns, so neither the cleanup pad nor the catch pad is entered: the result is 0 and
// the counter stays 0.
TEST(Personality, NormalReturnLandsNowhere) {
  int counter = 0;
  BoxAny payload{};
  Nested n{&do_nothing, nullptr, &counter};
  EXPECT_EQ(fx_catch(&through_cleanup, &n, &payload), 0);
  EXPECT_EQ(counter, 0);
}

// With no catching frame the search phase fails, so no cleanup pad runs.
TEST(Personality, CleanupsRunOnlyInThePhaseAfterAHandlerWasFound) {
  auto r = run_in_child([] {
    g_note_cleanups = true;
    // A fresh thread has no catching frame above fx_cleanup, so the search reaches the end of the
    // stack, which the unwinder reports as code 5. On the original stack a handler further up
    // could be found instead.
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
          int counter = 0;
          fx_cleanup(&panic_boom, nullptr, &counter);
          return nullptr;
        },
        nullptr);
    pthread_join(t, nullptr);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  // The absence of "cleanup ran" is the point here: the abort comes after the failed search and
  // before any pad is entered.
  EXPECT_EQ(normalize_report(r.err),
            "\nthread '<unnamed>' (TID) panicked at src/fixture.zk:7:3:\nboom\n"
            "fatal runtime error: failed to initiate panic, error 5, aborting\n");
}

// Its destructor leaves a trace when the C++ exception object is deleted. The throw below builds
// the object in place, so no temporary adds a second line.
struct Noisy {
  ~Noisy() { (void)!write(2, "destroyed\n", 10); }
};
void throw_cxx(void*) { throw Noisy{}; }

TEST(Personality, CleanupRegionRunsForAForeignException) {
  int counter = 0;
  bool caught = false;
  try {
    // The pad must resume unwinding after it has run, or the int would not reach the C++ handler
    // below.
    fx_cleanup([](void*) { throw 42; }, nullptr, &counter);
  } catch (int v) {
    caught = v == 42;
  }
  EXPECT_TRUE(caught);
  EXPECT_EQ(counter, 1);
}

TEST(Personality, CatchRegionRefusesAForeignExceptionAfterDeletingIt) {
  auto r = run_in_child([] {
    BoxAny payload{};
    fx_catch(&throw_cxx, nullptr, &payload);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err,
            "destroyed\nfatal runtime error: Zelk cannot catch foreign exceptions, aborting\n");
}

// A move disarms the source, so the temporary handed to BoxAny::make stays silent and the line is
// written once, by the object that ended up in the payload.
struct Dropped {
  bool armed = true;
  Dropped() = default;
  Dropped(Dropped&& o) noexcept : armed(o.armed) { o.armed = false; }
  ~Dropped() {
    if (armed) (void)!write(2, "payload dropped\n", 16);
  }
};

TEST(Personality, CxxCatchThatEndsAPanicAborts) {
  auto r = run_in_child([] {
    try {
      // The handler below swallows the panic. When it ends, the C++ runtime deletes the exception
      // through the object's own cleanup function, which drops the payload and then aborts.
      orva::panic::resume_unwind(BoxAny::make(Dropped{}));
    } catch (...) {
    }
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err,
            "payload dropped\nfatal runtime error: Zelk panics must be rethrown, aborting\n");
}

TEST(Personality, CxxCatchThatRethrowsLetsThePanicOn) {
  BoxAny payload{};
  // A bare throw passes on the same exception object, so the handler does not end the panic and
  // the outer frame receives the original payload.
  int caught = fx_catch(
      [](void*) {
        try {
          orva::panicking::panic("boom", LOC);
        } catch (...) {
          throw;
        }
      },
      nullptr, &payload);
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(payload_text(payload), "boom");
  payload.destroy();
}

// In a program of its own (filter_region): the second report lists the
// stack in full, and the test binary is large to symbolise.
TEST(Personality, FilterRegionTurnsAPanicIntoAnAbort) {
  orva_test::ChildSpec spec{.program = orva_test::program_path("filter_region")};
  // The first report is expected without a backtrace, so a setting inherited from the test run
  // must not reach the child.
  spec.unset_env = {"ZELK_BACKTRACE"};
  auto r = orva_test::run_child(spec);
  EXPECT_EQ(r.signal, SIGABRT) << orva_test::describe(r);
  EXPECT_EQ(normalize_report(r.err),
            "\nthread 'main' (TID) panicked at src/fixture.zk:7:3:\nboom\n"
            "filter pad\n"
            "\nthread 'main' (TID) panicked at src/fixture.zk:7:3:\npanic in a function that "
            "cannot unwind\n[backtrace]\n"
            "thread caused non-unwinding panic. aborting.\n")
      << r.err;
}

// pthread_exit unwinds by force: it passes filter regions without entering
// their pads and still runs the cleanups.
TEST(Personality, ForcedUnwindSkipsFiltersAndRunsCleanups) {
  // Static because the captureless lambda given to pthread_create can use it without a capture. It
  // is reset below since its value would survive a repeated run of the test.
  static int counter;
  counter = 0;
  pthread_t t;
  pthread_create(
      &t, nullptr,
      [](void*) -> void* {
        // From the outside in, the frames are the cleanup, this lambda, the filter, and the call
        // to pthread_exit.
        Nested n{[](void*) { fx_filter([](void*) { pthread_exit(nullptr); }, nullptr); }, nullptr,
                 &counter};
        through_cleanup(&n);
        return reinterpret_cast<void*>(1);
      },
      nullptr);
  // Three values keep the outcomes apart: 1 if the thread function returned normally, 2 if the
  // join stored nothing, and null from pthread_exit.
  void* ret = reinterpret_cast<void*>(2);
  ASSERT_EQ(pthread_join(t, &ret), 0);
  EXPECT_EQ(ret, nullptr);
  EXPECT_EQ(counter, 1);
}

TEST(Personality, CallOutsideTheCallSiteTableTerminates) {
  // One fixture makes its uncovered call before the covered range and the other after it. Both
  // must fail during the search phase, which the unwinder reports as code 3, so the enclosing
  // fx_catch gets nothing and no cleanup line appears.
  for (auto fx : {&fx_uncovered_before, &fx_uncovered_after}) {
    auto r = run_in_child([fx] {
      g_note_cleanups = true;
      int counter = 0;
      BoxAny payload{};
      Nested n{&panic_boom, nullptr, &counter};
      struct Args {
        decltype(fx) f;
        Nested* n;
      } a{fx, &n};
      fx_catch(
          [](void* p) {
            auto* a = static_cast<Args*>(p);
            a->f(a->n->f, a->n->d, a->n->counter);
          },
          &a, &payload);
    });
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(normalize_report(r.err),
              "\nthread '<unnamed>' (TID) panicked at src/fixture.zk:7:3:\nboom\n"
              "fatal runtime error: failed to initiate panic, error 3, aborting\n");
  }
}

// Exceptions that are not this library's panics, raised by hand.
struct FakeException {
  // The first four fields mirror the unwinder's own header on a 64-bit target, 8 + 8 + 16 = 32
  // bytes, so the canary lands at offset 32 and the payload at 40, where a real panic object has
  // them.
  orva::u64 exception_class;
  void (*cleanup)(int, FakeException*);
  orva::u64 private_1, private_2;
  const void* canary;
  void* payload[2];
};

// With this library's class but a strange canary, the object is refused without calling its
// cleanup function, so "deleted" is missing. With another class it is deleted first and refused
// afterwards.
TEST(Personality, CatchRefusesExceptionsOfOtherRuntimes) {
  struct Case {
    const char* name;
    orva::u64 cls;
    const char* err;
  } cases[] = {
      {"another copy of the runtime", orva::panic::exception::ZELK_EXCEPTION_CLASS,
       "fatal runtime error: Zelk cannot catch foreign exceptions, aborting\n"},
      {"another language", 0x474e5543432b2b00ULL,
       "deleted\nfatal runtime error: Zelk cannot catch foreign exceptions, aborting\n"},
  };
  for (auto& c : cases) {
    auto r = run_in_child([&c] {
      static FakeException e;
      // Only the address matters: it differs from the library's own canary, which is how a
      // matching class can still be recognised as foreign.
      static const int other_canary = 0;
      e = FakeException{
          c.cls, [](int, FakeException*) { (void)!write(2, "deleted\n", 8); }, 0, 0, &other_canary,
          {}};
      BoxAny payload{};
      fx_catch([](void*) { _Unwind_RaiseException(reinterpret_cast<_Unwind_Exception*>(&e)); },
               nullptr, &payload);
    });
    EXPECT_EQ(r.signal, SIGABRT) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST(ExceptionObject, ClassBytesAreVUXZeroZELK) {
  orva::u64 cls = orva::panic::exception::ZELK_EXCEPTION_CLASS;
  // The length is given because a zero byte sits in the middle, where a plain C string would end.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cls), 8), std::string("VUX\0ZELK", 8));
}

// The object a catching frame receives, before it is turned into the payload.
TEST(ExceptionObject, LayoutSeenByACatchingFrame) {
  void* raw = nullptr;
  ASSERT_EQ(fx_catch_raw(&panic_boom, nullptr, &raw), 1);
  auto* bytes = static_cast<const unsigned char*>(raw);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 8), std::string("VUX\0ZELK", 8));
  void* cleanup_fn;
  const void* canary;
  BoxAny inside;
  std::memcpy(&cleanup_fn, bytes + 8, 8);
  std::memcpy(&canary, bytes + 32, 8);
  // A bitwise copy for inspection, not a second owner. The box returned by cleanup() below holds
  // the same data pointer and is the one to destroy.
  std::memcpy(&inside, bytes + 40, 16);
  EXPECT_NE(cleanup_fn, nullptr);
  EXPECT_NE(canary, nullptr);
  ASSERT_TRUE(inside.is<Str>());
  EXPECT_TRUE(*inside.downcast_mut<Str>() == Str("boom"));
  // Landing in the catch pad does not end the panic. The thread counts as panicking until
  // cleanup() has taken the object apart.
  EXPECT_TRUE(orva::panicking::panicking());
  BoxAny payload = orva::panicking::catch_unwind::cleanup(raw);
  EXPECT_EQ(payload.data, inside.data);
  EXPECT_FALSE(orva::panicking::panicking());
  payload.destroy();
}

}  // namespace

// Payloads, the hook information and the counts as compiled code sees them.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <orva/any.hpp>
#include <orva/fmt/args.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/panicking/hook.hpp>
#include <orva/string.hpp>

#include "support/sink.hpp"
#include "panicking/report_text.hpp"
#include "support/child.hpp"

using orva::Str;
using orva::any::BoxAny;
using orva::any::DynAny;
using orva_test::render;
namespace pk = orva::panicking;

namespace {

constexpr orva::panic::Location LOC{Str("src/p.zk"), 5, 6};

template <typename T>
DynAny dyn(const T& v) {
  return DynAny{&v, &orva::any::AnyVTableFor<T>::table};
}

std::string text(Str s) { return std::string(s); }

TEST(Payload, AsStrFindsStaticAndGrowableStrings) {
  Str s = "static text";
  orva::string::String g = orva::string::String::from("grown text");
  int i = 42;
  Str empty = "";
  EXPECT_EQ(text(pk::payload_as_str(dyn(s))), "static text");
  EXPECT_EQ(text(pk::payload_as_str(dyn(g))), "grown text");
  EXPECT_EQ(text(pk::payload_as_str(dyn(i))), "Box<dyn Any>");
  EXPECT_EQ(text(pk::payload_as_str(dyn(empty))), "");
}

TEST(PanicHookInfo, DisplayAddsTheMessageOnlyForStrings) {
  Str s = "msg";
  orva::string::String g = orva::string::String::from("grown");
  int i = 1;
  struct Case {
    DynAny payload;
    const char* text;
  } cases[] = {{dyn(s), "panicked at src/p.zk:5:6:\nmsg"},
               {dyn(g), "panicked at src/p.zk:5:6:\ngrown"},
               {dyn(i), "panicked at src/p.zk:5:6"}};
  for (auto& c : cases) {
    orva::panic::PanicHookInfo info{c.payload, &LOC, true, false};
    EXPECT_EQ(render(orva::fmt::format_args<"{}">(info)), c.text);
  }
}

TEST(Any, DebugTexts) {
  int i = 0;
  EXPECT_EQ(render(orva::fmt::format_args<"{:?}">(dyn(i))), "Any { .. }");
  EXPECT_EQ(render(orva::fmt::format_args<"{:?}">(orva::any::TypeId{0x1f})),
            "TypeId(0x0000000000000000000000000000001f)");
  orva::any::TypeId big{(static_cast<orva::u128>(0xfedcba9876543210ULL) << 64) |
                        0x0123456789abcdefULL};
  EXPECT_EQ(render(orva::fmt::format_args<"{:?}">(big)),
            "TypeId(0xfedcba98765432100123456789abcdef)");
}

TEST(Any, TypeIdsTellTypesApart) {
  EXPECT_TRUE(orva::any::type_id<int> == orva::any::type_id<int>);
  EXPECT_FALSE(orva::any::type_id<int> == orva::any::type_id<unsigned>);
  EXPECT_FALSE(orva::any::type_id<Str> == orva::any::type_id<orva::string::String>);
  EXPECT_TRUE(orva::any::type_id<const int> == orva::any::type_id<int>);
}

// A resumed payload is the very object that was caught, and no hook runs.
TEST(ResumeUnwind, ReRaisesTheSameObject) {
  auto first = orva::panic::catch_unwind([] { pk::panic("original", LOC); });
  ASSERT_TRUE(first.is_err());
  BoxAny payload = first.error();
  auto second = orva::panic::catch_unwind([payload] { orva::panic::resume_unwind(payload); });
  ASSERT_TRUE(second.is_err());
  EXPECT_EQ(second.error().data, payload.data);
  EXPECT_EQ(text(pk::payload_as_str(second.error().as_ref())), "original");
  second.error().destroy();
  EXPECT_FALSE(pk::panicking());
}

TEST(ResumeUnwind, AnIntegerPayloadIsReportedAsBoxDynAny) {
  auto r = orva_test::run_in_child([] {
    auto c = orva::panic::catch_unwind([] { orva::panic::resume_unwind(BoxAny::make(7)); });
    BoxAny p = c.error();
    if (*p.downcast_mut<int>() != 7) std::abort();
    // What a hook receives for it: the default report names no message.
    orva::panic::PanicHookInfo info{p.as_ref(), &LOC, true, false};
    pk::default_hook(info);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(orva_test::normalize_report(r.err),
            "\nthread '<unnamed>' (TID) panicked at src/p.zk:5:6:\nBox<dyn Any>\n");
}

// A hook that unwinds (here by resuming another payload) takes the panic's
// place: the catch receives the resumed payload, the hook lock is free again,
// and a formatted message rendered for the hook is released on the way out
// (the sanitizer build checks that no allocation is left behind).
TEST(PanicHook, AHookThatUnwindsReleasesTheLockAndTheRenderedMessage) {
  auto r = orva_test::run_in_child(
      [] {
        pk::set_hook_fn(
            [](const orva::panic::PanicHookInfo&) { orva::panic::resume_unwind(BoxAny::make(9)); });
        for (bool formatted : {false, true}) {
          auto c = orva::panic::catch_unwind([formatted] {
            if (formatted) pk::panic_fmt(orva::fmt::format_args<"n={}">(3), LOC);
            pk::panic("plain", LOC);
          });
          if (!c.is_err()) std::exit(1);
          BoxAny p = c.error();
          int* v = p.downcast_mut<int>();
          if (v == nullptr || *v != 9) std::exit(2);
          p.destroy();
        }
        // Waits forever if the hook's read lock were still held.
        pk::take_hook().destroy();
      },
      10000);
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

TEST(PanicCount, PerThreadAndGlobal) {
  using namespace pk::panic_count;
  EXPECT_TRUE(count_is_zero());
  EXPECT_EQ(increase(true), PanicEntryVerdict::Proceed);
  EXPECT_EQ(get_count(), 1u);
  EXPECT_FALSE(count_is_zero());
  EXPECT_TRUE(pk::panicking());
  // While this thread runs the hook, a new panic is a nested one.
  EXPECT_EQ(increase(true), PanicEntryVerdict::AbortNested);
  EXPECT_EQ(get_count(), 1u);
  finished_panic_hook();
  EXPECT_EQ(increase(false), PanicEntryVerdict::Proceed);
  EXPECT_EQ(get_count(), 2u);
  // Another thread sees a non-zero global count but is not panicking.
  bool other_panicking = true;
  std::thread([&] { other_panicking = pk::panicking(); }).join();
  EXPECT_FALSE(other_panicking);
  decrease();
  decrease();
  // The nested attempt stayed counted globally; take it back out.
  GLOBAL_PANIC_COUNT.fetch_sub(1);
  EXPECT_EQ(get_count(), 0u);
  EXPECT_EQ(GLOBAL_PANIC_COUNT.load(), 0u);
  EXPECT_TRUE(count_is_zero());
}

TEST(PanicCount, AlwaysAbortBitLeavesTheThreadAlone) {
  auto r = orva_test::run_in_child([] {
    using namespace pk::panic_count;
    GLOBAL_PANIC_COUNT.fetch_or(ALWAYS_ABORT_BIT);
    if (increase(true) != PanicEntryVerdict::AbortAlways) std::exit(1);
    if (get_count() != 0) std::exit(2);
    if ((GLOBAL_PANIC_COUNT.load() & ~ALWAYS_ABORT_BIT) != 1) std::exit(3);
    std::exit(pk::panicking() ? 4 : 0);
  });
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace

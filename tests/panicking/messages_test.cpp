// Every entry point's message, byte for byte, and the location it reports:
// the panic is caught in-process and its payload read back.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include <orva/fmt/args.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/panicking/hook.hpp>
#include <orva/string.hpp>

#include "support/sink.hpp"
#include "panicking/report_text.hpp"
#include "support/child.hpp"

using orva::Str;
namespace pk = orva::panicking;

namespace {

// Raises the library's panics one by one and compares their wording and reported location with
// fixed text. For panics that unwind, the fixture's hook copies what it is shown into a shared
// record, and panic_of catches the panic, cross-checks the payload and returns that record. Panics
// that may not unwind abort the process, so they run in a child and their error output is compared
// instead. LOC is a made-up position passed to nearly every entry point, which shows that the
// caller's location is reported and not one inside the library.
constexpr orva::panic::Location LOC{Str("src/check.zk"), 40, 9};

// What the hook saw, copied into owned strings so it can be examined after the panic has been
// caught and its payload destroyed.
struct Seen {
  std::string message;
  std::string location;
  bool may_unwind = false;
  bool payload_is_str = false;
  bool payload_is_string = false;
};
// Shared between the hook, which captures nothing, and panic_of, which resets and returns it. It
// has no lock, so panics must be raised one at a time.
Seen seen;

std::string text(Str s) { return std::string(s); }

// Runs f, which must panic; returns what the hook saw and checks the caught
// payload carries the same message.
Seen panic_of(const std::function<void()>& f) {
  // Cleared first, so if the hook does not run the message is empty and not the previous case's.
  seen = Seen{};
  auto r = orva::panic::catch_unwind([&] { f(); });
  EXPECT_TRUE(r.is_err());
  if (r.is_err()) {
    // The hook and the code that catches the panic must see the same text.
    EXPECT_EQ(text(pk::payload_as_str(r.error().as_ref())), seen.message);
    // The caught payload is released by hand, and only after its text has been read; there is none
    // to release when the call returned normally.
    r.error().destroy();
  }
  return seen;
}

// Installs the recording hook around each test. Cases that need the real report on the error
// output must not use this fixture.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    pk::set_hook_fn([](const orva::panic::PanicHookInfo& info) {
      seen.message = text(pk::payload_as_str(info.payload));
      seen.location = text(info.location->file) + ":" + std::to_string(info.location->line) + ":" +
                      std::to_string(info.location->col);
      seen.may_unwind = info.may_unwind;
      // The payload's type is recorded too, because a fixed message and a formatted one travel
      // differently, as PayloadKinds checks.
      seen.payload_is_str = info.payload.is<Str>();
      seen.payload_is_string = info.payload.is<orva::string::String>();
    });
  }
  // Taking the hook uninstalls it and hands it over, so it is destroyed here and later tests do
  // not record into `seen`.
  void TearDown() override { pk::take_hook().destroy(); }
};

// The call is stored as a function so that it panics inside panic_of and not while the table is
// being built.
struct Case {
  const char* expected;
  std::function<void()> raise;
};

TEST_F(Messages, UnwindingEntryPoints) {
  using namespace orva;
  // Argument order varies: panic_bounds_check takes the index before the length, and
  // len_mismatch_fail(3, 5) the destination before the source. For slice_index_fail(5, 6, 4) both
  // ends lie past 4 and the start is the one named. The inclusive form reports its end plus one,
  // so (3, 1, 4) reads "starts at 3 but ends at 2".
  const Case cases[] = {
      {"boom", [] { pk::panic("boom", LOC); }},
      {"1 and   ab", [] { pk::panic_fmt(fmt::format_args<"{} and {:>4}">(1, Str("ab")), LOC); }},
      {"const text", [] { pk::const_panic_fmt(fmt::Arguments::from_str("const text"), LOC); }},
      {"index out of bounds: the len is 3 but the index is 5",
       [] { pk::panic_bounds_check(5, 3, LOC); }},
      {"slice index starts at 2 but ends at 1",
       [] { slice::index::slice_index_fail(2, 1, 4, LOC); }},
      {"range start index 5 out of range for slice of length 4",
       [] { slice::index::slice_index_fail(5, 6, 4, LOC); }},
      {"range end index 6 out of range for slice of length 4",
       [] { slice::index::slice_index_fail(1, 6, 4, LOC); }},
      {"range end index 4 out of range for slice of length 4",
       [] { slice::index::slice_index_inclusive_fail(0, 4, 4, LOC); }},
      {"slice index starts at 3 but ends at 2",
       [] { slice::index::slice_index_inclusive_fail(3, 1, 4, LOC); }},
      {"copy_from_slice: source slice length (5) does not match destination slice length (3)",
       [] { slice::copy_from_slice_impl::len_mismatch_fail(3, 5, LOC); }},
      {"insertion index (is 7) should be <= len (is 2)",
       [] { vec::insert_assert_failed(7, 2, LOC); }},
      {"swap_remove index (is 7) should be < len (is 2)",
       [] { vec::swap_remove_assert_failed(7, 2, LOC); }},
      {"removal index (is 7) should be < len (is 2)", [] { vec::remove_assert_failed(7, 2, LOC); }},
      {"`at` split index (is 7) should be <= len (is 2)",
       [] { vec::split_off_assert_failed(7, 2, LOC); }},
      {"called `Option::unwrap()` on a `None` value", [] { option::unwrap_failed(LOC); }},
      {"my expectation", [] { option::expect_failed("my expectation", LOC); }},
      {"RefCell already borrowed", [] { cell::panic_already_borrowed(LOC); }},
      {"RefCell already mutably borrowed", [] { cell::panic_already_mutably_borrowed(LOC); }},
      {"LazyCell instance has previously been poisoned", [] { cell::lazy::panic_poisoned(LOC); }},
      {"attempt to add with overflow", [] { pk::panic_const::panic_const_add_overflow(LOC); }},
      {"attempt to subtract with overflow", [] { pk::panic_const::panic_const_sub_overflow(LOC); }},
      {"attempt to multiply with overflow", [] { pk::panic_const::panic_const_mul_overflow(LOC); }},
      {"attempt to divide with overflow", [] { pk::panic_const::panic_const_div_overflow(LOC); }},
      {"attempt to calculate the remainder with overflow",
       [] { pk::panic_const::panic_const_rem_overflow(LOC); }},
      {"attempt to negate with overflow", [] { pk::panic_const::panic_const_neg_overflow(LOC); }},
      {"attempt to shift right with overflow",
       [] { pk::panic_const::panic_const_shr_overflow(LOC); }},
      {"attempt to shift left with overflow",
       [] { pk::panic_const::panic_const_shl_overflow(LOC); }},
      {"attempt to divide by zero", [] { pk::panic_const::panic_const_div_by_zero(LOC); }},
      {"attempt to calculate the remainder with a divisor of zero",
       [] { pk::panic_const::panic_const_rem_by_zero(LOC); }},
      {"coroutine resumed after completion",
       [] { pk::panic_const::panic_const_coroutine_resumed(LOC); }},
      {"`async fn` resumed after completion",
       [] { pk::panic_const::panic_const_async_fn_resumed(LOC); }},
      {"`async gen fn` resumed after completion",
       [] { pk::panic_const::panic_const_async_gen_fn_resumed(LOC); }},
      {"`gen fn` should just keep returning `None` after completion",
       [] { pk::panic_const::panic_const_gen_fn_none(LOC); }},
      {"coroutine resumed after panicking",
       [] { pk::panic_const::panic_const_coroutine_resumed_panic(LOC); }},
      {"`async fn` resumed after panicking",
       [] { pk::panic_const::panic_const_async_fn_resumed_panic(LOC); }},
      {"`async gen fn` resumed after panicking",
       [] { pk::panic_const::panic_const_async_gen_fn_resumed_panic(LOC); }},
      {"`gen fn` should just keep returning `None` after panicking",
       [] { pk::panic_const::panic_const_gen_fn_none_panic(LOC); }},
      {"coroutine resumed after async drop",
       [] { pk::panic_const::panic_const_coroutine_resumed_drop(LOC); }},
      {"`async fn` resumed after async drop",
       [] { pk::panic_const::panic_const_async_fn_resumed_drop(LOC); }},
      {"`async gen fn` resumed after async drop",
       [] { pk::panic_const::panic_const_async_gen_fn_resumed_drop(LOC); }},
      {"`gen fn` resumed after async drop",
       [] { pk::panic_const::panic_const_gen_fn_none_drop(LOC); }},
      {"attempt to add with overflow", [] { num::overflow_panic::add(LOC); }},
      {"attempt to subtract with overflow", [] { num::overflow_panic::sub(LOC); }},
      {"attempt to multiply with overflow", [] { num::overflow_panic::mul(LOC); }},
      {"attempt to divide with overflow", [] { num::overflow_panic::div(LOC); }},
      {"attempt to calculate the remainder with overflow", [] { num::overflow_panic::rem(LOC); }},
      {"attempt to negate with overflow", [] { num::overflow_panic::neg(LOC); }},
      {"attempt to shift left with overflow", [] { num::overflow_panic::shl(LOC); }},
      {"attempt to shift right with overflow", [] { num::overflow_panic::shr(LOC); }},
      {"attempt to cast integer with overflow", [] { num::overflow_panic::cast_integer(LOC); }},
      {"argument of integer square root cannot be negative",
       [] { num::int_sqrt::panic_for_negative_argument(LOC); }},
      {"argument of integer logarithm must be positive",
       [] { num::int_log10::panic_for_nonpositive_argument(LOC); }},
      {"user-provided comparison function does not correctly implement a total order",
       [] { slice::sort::panic_on_ord_violation(LOC); }},
      {"from begin_panic", [] { pk::begin_panic("from begin_panic", LOC); }},
  };
  for (auto& c : cases) {
    Seen s = panic_of(c.raise);
    EXPECT_EQ(s.message, c.expected);
    EXPECT_EQ(s.location, "src/check.zk:40:9") << c.expected;
    // These entry points allow unwinding, unlike the ones in NonUnwindingMessages.
    EXPECT_TRUE(s.may_unwind) << c.expected;
    // Once caught, the thread must no longer count as panicking, or the next row would start from
    // a wrong state.
    EXPECT_FALSE(pk::panicking()) << c.expected;
  }
}

// A plain string travels as a static string, a request with placeholders as
// a growable string rendered when the hook runs.
TEST_F(Messages, PayloadKinds) {
  // Called without placeholders, so the hook should see a Str payload.
  Seen s = panic_of([] { pk::panic("static", LOC); });
  EXPECT_TRUE(s.payload_is_str);
  s = panic_of([] { pk::panic_fmt(orva::fmt::format_args<"n={}">(3), LOC); });
  EXPECT_TRUE(s.payload_is_string);
  EXPECT_EQ(s.message, "n=3");
}

TEST_F(Messages, EmptyPanicUsesBeginPanicWithTheLibrarysLocation) {
  // This call takes no location, so the one reported comes from the library's own source.
  Seen s = panic_of([] { pk::EMPTY_PANIC(Str("explicit panic")); });
  EXPECT_EQ(s.message, "explicit panic");
  EXPECT_NE(s.location, "src/check.zk:40:9");
  // Only the file extension is checked, so the test does not depend on the source path or line
  // number.
  EXPECT_NE(s.location.find(".cpp:"), std::string::npos) << s.location;
}

// Uses no fixture, so the default report reaches the child's error output. The abort ends the
// process that panics, which is why each case needs a child.
TEST(NonUnwindingMessages, ReportThenAbort) {
  using namespace orva;
  // Follows the report in every case here, just before the abort.
  const std::string tail = "thread caused non-unwinding panic. aborting.\n";
  // The enum case sets bit 64 and all 64 bits below it, so it prints as a 1 followed by sixteen f
  // digits; cutting the value to 64 bits would lose the 1.
  struct NCase {
    std::string report;
    std::function<void()> raise;
  } cases[] = {
      {"misaligned pointer dereference: address must be a multiple of 0x8 but is 0x1003",
       [] { pk::panic_misaligned_pointer_dereference(8, 0x1003, LOC); }},
      {"null pointer dereference occurred", [] { pk::panic_null_pointer_dereference(LOC); }},
      {"trying to construct an enum from an invalid value 0x1ffffffffffffffff",
       [] { pk::panic_invalid_enum_construction((static_cast<u128>(1) << 64) | ~0ULL, LOC); }},
      {"plain nounwind", [] { pk::panic_nounwind("plain nounwind", LOC); }},
      {"fmt 7", [] { pk::panic_nounwind_fmt(fmt::format_args<"fmt {}">(7), false, LOC); }},
      {"panic in a function that cannot unwind", [] { pk::panic_cannot_unwind(LOC); }},
  };
  for (auto& c : cases) {
    auto r = orva_test::run_in_child(c.raise);
    // The child must die by SIGABRT; a normal exit would mean the call had returned or been
    // caught.
    EXPECT_EQ(r.signal, SIGABRT) << c.report;
    // Normalized first because details such as the thread id change between runs; the rest must
    // match exactly.
    EXPECT_EQ(
        orva_test::normalize_report(r.err),
        "\nthread '<unnamed>' (TID) panicked at src/check.zk:40:9:\n" + c.report + "\n" + tail)
        << c.report;
  }
  // Without backtrace: no note even on the first report of the process.
  for (auto f : {+[] { pk::panic_in_cleanup(LOC); },
                 +[] { pk::panic_nounwind_nobacktrace("quiet", LOC); }}) {
    // The unary plus turns each lambda into a plain function pointer, giving the list one element
    // type, and the pointer is captured by value.
    auto r = orva_test::run_in_child([f] { f(); });
    EXPECT_EQ(r.signal, SIGABRT);
    // The loop carries no expected text, so it is chosen from the output: the cleanup wording is
    // assumed unless "quiet" appears. The comparison below still checks the whole report.
    std::string msg =
        r.err.find("quiet") != std::string::npos ? "quiet" : "panic in a destructor during cleanup";
    // Only the thread id is masked, so a backtrace note in the output would make the comparison
    // fail.
    EXPECT_EQ(orva_test::mask_tid(r.err),
              "\nthread '<unnamed>' (TID) panicked at src/check.zk:40:9:\n" + msg + "\n" + tail);
  }
}

}  // namespace

namespace {

// A local type standing in for a user's error value, with two states that print differently.
struct Kind {
  int code;
};

}  // namespace

// The specialization belongs to the library's template, so the unnamed namespace is closed around
// it. It must come before the first use of Debug on this type.
template <>
struct orva::fmt::Debug<Kind> {
  // Code 0 prints "Kind" and anything else "Other", so a message shows which value was really
  // formatted.
  static Result fmt(const Kind& k, Formatter& f) {
    return f.write_str(k.code == 0 ? orva::Str("Kind") : orva::Str("Other"));
  }
};

namespace {

TEST_F(Messages, DebugFormsInMessages) {
  using namespace orva;
  // In "a\xc3\xa9" the é occupies bytes 1 and 2, so index 2 falls inside it whether used as start
  // or end. The emoji after "x" covers bytes 1 to 4, so index 3 does too. For "abc", (5, 6) blames
  // the start, (1, 4) the end and (2, 1) the reversed order. slice_error_fail_ct gives a fixed
  // text without indices.
  const Case cases[] = {
      {"assertion `left == right` failed\n  left: 1\n right: 2",
       [] { pk::assert_failed(pk::AssertKind::Eq, 1, 2, None, LOC); }},
      {"assertion `left != right` failed: they were 7 and 7\n  left: 7\n right: 7",
       [] {
         int a = 7;
         // The optional message is appended to the headline after "failed:", while the operands
         // keep their own lines. Passing None leaves the headline bare, as in the first row.
         pk::assert_failed(pk::AssertKind::Ne, a, a,
                           Option<fmt::Arguments>(fmt::format_args<"they were {} and {}">(a, a)),
                           LOC);
       }},
      {"assertion `left matches right` failed\n  left: \"text\"\n right: Some(_) | None",
       [] { pk::assert_matches_failed_fn(Str("text"), "Some(_) | None", None, LOC); }},
      {"called `Result::unwrap()` on an `Err` value: Kind",
       [] {
         // The error is passed through a type-erased Debug wrapper, so the text after the colon
         // comes from the specialization above.
         result::unwrap_failed(result::UNWRAP_FAILED_MESSAGE, fmt::DynDebug::of(Kind{0}), LOC);
       }},
      {"custom: Other", [] { result::unwrap_failed("custom", fmt::DynDebug::of(Kind{1}), LOC); }},
      {"end byte index 2 is not a char boundary; it is inside 'é' (bytes 1..3 of string)",
       [] { str::slice_error_fail(Str("a\xc3\xa9"), 0, 2, LOC); }},
      {"start byte index 2 is not a char boundary; it is inside 'é' (bytes 1..3 of string)",
       [] { str::slice_error_fail(Str("a\xc3\xa9"), 2, 3, LOC); }},
      {"start byte index 5 is out of bounds for string of length 3",
       [] { str::slice_error_fail(Str("abc"), 5, 6, LOC); }},
      {"end byte index 4 is out of bounds for string of length 3",
       [] { str::slice_error_fail(Str("abc"), 1, 4, LOC); }},
      {"byte range starts at 2 but ends at 1",
       [] { str::slice_error_fail(Str("abc"), 2, 1, LOC); }},
      // Four-byte character, index inside it.
      {"start byte index 3 is not a char boundary; it is inside '😀' (bytes 1..5 of string)",
       [] { str::slice_error_fail_rt(Str("x\xf0\x9f\x98\x80"), 3, 5, LOC); }},
      {"end byte index 3 is out of bounds for string of length 2",
       [] { str::slice_error_fail_rt(Str("ab"), 0, 3, LOC); }},
      {"failed to slice string", [] { str::slice_error_fail_ct(Str("ab"), 0, 3, LOC); }},
  };
  for (auto& c : cases) {
    Seen s = panic_of(c.raise);
    EXPECT_EQ(s.message, c.expected);
    EXPECT_EQ(s.location, "src/check.zk:40:9") << c.expected;
  }
}

TEST(LocationDebug, StructureWithQuotedFile) {
  // The quotes in the file name check that Debug escapes it like a string, where Display would
  // print it raw.
  orva::panic::Location l{Str("src/\"q\".zk"), 2, 5};
  EXPECT_EQ(orva_test::render(orva::fmt::format_args<"{:?}">(l)),
            "Location { file: \"src/\\\"q\\\".zk\", line: 2, column: 5 }");
  // The alternate form puts each field on its own line, indented by four spaces and followed by a
  // comma, the last one included.
  EXPECT_EQ(orva_test::render(orva::fmt::format_args<"{:#?}">(l)),
            "Location {\n    file: \"src/\\\"q\\\".zk\",\n    line: 2,\n    column: 5,\n}");
}

}  // namespace

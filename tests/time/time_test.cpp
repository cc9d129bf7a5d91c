// Durations, timespecs and the two clocks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include <orva/time.hpp>

#include "support/child.hpp"
#include "support/panic_report.hpp"

using orva::time::Duration;
using orva::time::Instant;
using orva::time::SystemTime;
using orva::time::TryFromFloatSecsError;
using Timespec = orva::sys::pal::unix::time::Timespec;

namespace {

// Runs fn in a child process, so that a panic there does not take the test program down with it.
// The child must exit with a nonzero code, and message need only occur somewhere in its error
// output, which leaves the rest of the report free to vary.
void expect_panics(const std::function<void()>& fn, const std::string& message) {
  auto r = orva_test::run_in_child(fn);
  EXPECT_NE(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_NE(r.err.find(message), std::string::npos) << orva_test::describe(r);
}

}  // namespace

// The nanosecond argument may be any 32-bit value; whole seconds in it move into secs.
// 4'294'967'295 ns is 4 s and 294'967'295 ns, so 5 s become 9 s. UINT64_MAX seconds are fine as
// long as nothing is carried, and one more nanosecond than 999'999'999 makes the constructor
// panic.
TEST(Duration, NewCarriesNanosecondsIntoSeconds) {
  struct Case {
    uint64_t s;
    uint32_t n, want_n;
    uint64_t want_s;
  } cases[] = {
      {0, 0, 0, 0},
      {1, 999'999'999, 999'999'999, 1},
      {1, 1'000'000'000, 0, 2},
      {5, 4'294'967'295u, 294'967'295, 9},
      {UINT64_MAX, 999'999'999, 999'999'999, UINT64_MAX},
  };
  for (auto& c : cases) {
    Duration d(c.s, c.n);
    EXPECT_EQ(d.secs, c.want_s) << c.s << " " << c.n;
    EXPECT_EQ(d.nanos, c.want_n) << c.s << " " << c.n;
  }
  expect_panics([] { (void)Duration(UINT64_MAX, 1'000'000'000); }, "overflow in Duration::new");
}

TEST(Duration, ConstructorsAndAccessors) {
  EXPECT_EQ(Duration::from_millis(1'234), Duration(1, 234'000'000));
  EXPECT_EQ(Duration::from_micros(1'000'001), Duration(1, 1'000));
  // UINT64_MAX ns divides into 18'446'744'073 whole seconds and 709'551'615 ns.
  EXPECT_EQ(Duration::from_nanos(UINT64_MAX), Duration(18'446'744'073, 709'551'615));
  Duration d(3, 456'789'012);
  // The subsec accessors leave out the 3 whole seconds and cut off what is below their unit:
  // 456'789'012 ns gives 456 ms or 456'789 µs. The as_ totals below include the seconds.
  EXPECT_EQ(d.subsec_millis(), 456u);
  EXPECT_EQ(d.subsec_micros(), 456'789u);
  EXPECT_EQ(static_cast<uint64_t>(d.as_millis()), 3'456u);
  EXPECT_EQ(static_cast<uint64_t>(d.as_micros()), 3'456'789u);
  EXPECT_EQ(static_cast<uint64_t>(d.as_nanos()), 3'456'789'012u);
  // The longest duration in nanoseconds does not fit 64 bits, so the expected value is computed in
  // u128 from the first factor on.
  EXPECT_EQ(Duration::MAX().as_nanos(), (orva::u128(UINT64_MAX) * 1'000'000'000u) + 999'999'999u);
  EXPECT_DOUBLE_EQ(Duration(2, 500'000'000).as_secs_f64(), 2.5);
}

TEST(Duration, CheckedArithmeticAtTheLimits) {
  const Duration max = Duration::MAX();
  EXPECT_FALSE(max.checked_add(Duration::NANOSECOND()));
  EXPECT_EQ(*Duration(1, 600'000'000).checked_add(Duration(0, 500'000'000)),
            Duration(2, 100'000'000));
  // The two halves add up to exactly one second, and it is this carry that overflows the seconds.
  EXPECT_FALSE(Duration(UINT64_MAX, 500'000'000).checked_add(Duration(0, 500'000'000)));
  EXPECT_FALSE(Duration(0, 1).checked_sub(Duration(0, 2)));
  EXPECT_FALSE(Duration(0, 999).checked_sub(Duration(1, 0)));
  // 100 ns is less than 200 ns, so one second is borrowed: 1'000'000'100 - 200 = 999'999'900 ns,
  // and no whole second remains.
  EXPECT_EQ(*Duration(2, 100).checked_sub(Duration(1, 200)), Duration(0, 999'999'900));
  EXPECT_EQ(*Duration(1, 500'000'000).checked_mul(3), Duration(4, 500'000'000));
  // UINT64_MAX / 2 + 1 is 2^63, the smallest number of seconds whose double no longer fits.
  EXPECT_FALSE(Duration(UINT64_MAX / 2 + 1, 0).checked_mul(2));
  EXPECT_FALSE(Duration(1, 0).checked_div(0));
  // The second left over from 7 / 2 is passed down to the nanoseconds as 500'000'000.
  EXPECT_EQ(*Duration(7, 0).checked_div(2), Duration(3, 500'000'000));
  // 1'000'000'001 ns / 3 is 333'333'333.67, and division truncates.
  EXPECT_EQ(*Duration(1, 1).checked_div(3), Duration(0, 333'333'333));
  EXPECT_EQ(max.saturating_add(Duration(1, 0)), max);
  EXPECT_EQ(Duration(1, 0).saturating_sub(Duration(2, 0)), Duration());
  // The smaller operand comes first here, yet the result is the plain distance, without a panic or
  // an empty result.
  EXPECT_EQ(Duration(1, 0).abs_diff(Duration(3, 5)), Duration(2, 5));
  EXPECT_TRUE(Duration(1, 2) < Duration(1, 3));
  EXPECT_TRUE(Duration(2, 0) > Duration(1, 999'999'999));
}

// The operators end in a panic where the checked methods return an empty Option. Each case gets a
// child of its own, since a panic ends the process it happens in.
TEST(Duration, OperatorsPanicOnOverflow) {
  struct Case {
    std::function<void()> fn;
    const char* message;
  } cases[] = {
      {[] { (void)(Duration::MAX() + Duration(0, 1)); }, "overflow when adding durations"},
      {[] { (void)(Duration(0, 1) - Duration(0, 2)); }, "overflow when subtracting durations"},
      {[] { (void)(Duration::MAX() * 2); }, "overflow when multiplying duration by scalar"},
      {[] { (void)(Duration(1, 0) / 0); }, "divide by zero error when dividing duration by scalar"},
  };
  for (auto& c : cases) expect_panics(c.fn, c.message);
}

// The rows cover both sides of half a nanosecond (4e-10 gives 0, 6e-10 gives 1), negative zero,
// which counts as zero, the smallest subnormal, and 2^64 - 2048, the largest double below 2^64.
TEST(Duration, FromFloatSecondsIsExactAndRoundsToNearest) {
  struct Case {
    double v;
    uint64_t s;
    uint32_t n;
  } ok[] = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {1.5, 1, 500'000'000},
      {0.1, 0, 100'000'000},
      {1e-9, 0, 1},
      {4e-10, 0, 0},
      {6e-10, 0, 1},
      {123456789.123456789, 123456789, 123456791},  // nearest double is ...791 ns
      {18446744073709549568.0, 18446744073709549568u, 0},
      {5e-324, 0, 0},
  };
  for (auto& c : ok) {
    auto r = Duration::try_from_secs_f64(c.v);
    // An ASSERT, so that value() is not reached when the result holds an error.
    ASSERT_TRUE(r.is_ok()) << c.v;
    EXPECT_EQ(r.value(), Duration(c.s, c.n)) << c.v;
  }
  using K = TryFromFloatSecsError::Kind;
  // The sign is judged before size and rounding: -1e-300 is Negative although it would round to
  // zero, and so is -INFINITY although it is also out of range. 2^64 is the first double too large
  // for the seconds.
  struct Bad {
    double v;
    K kind;
  } bad[] = {{-1.0, K::Negative},      {-1e-300, K::Negative},
             {NAN, K::OverflowOrNan},  {INFINITY, K::OverflowOrNan},
             {-INFINITY, K::Negative}, {18446744073709551616.0, K::OverflowOrNan}};
  for (auto& c : bad) {
    auto r = Duration::try_from_secs_f64(c.v);
    ASSERT_TRUE(r.is_err()) << c.v;
    EXPECT_EQ(r.error().kind, c.kind) << c.v;
  }
  EXPECT_EQ(TryFromFloatSecsError{K::Negative}.description(),
            orva::Str("cannot convert float seconds to Duration: value is negative"));
  EXPECT_EQ(TryFromFloatSecsError{K::OverflowOrNan}.description(),
            orva::Str("cannot convert float seconds to Duration: value is either too big or NaN"));
}

TEST(Duration, FromFloatSecondsMatchesExactDecimalExpansion) {
  // Oracle: the double's exact value times 10^9, rounded half-even, computed
  // with long double (64-bit mantissa) on values small enough to be exact.
  const double values[] = {0.000123,    0.5e-9,       1.5e-9,       2.5e-9,
                           0.999999999, 3.0000000005, 42.4242424242};
  // Decimal ties such as 1.5e-9 have no exact binary form. The double lies a little to one side of
  // the tie, and that side decides the result, so the conversion has to work from the double's
  // exact value.
  for (double v : values) {
    auto r = Duration::try_from_secs_f64(v);
    ASSERT_TRUE(r.is_ok());
    long double ns = static_cast<long double>(v) * 1e9L;
    long double rounded = std::nearbyintl(ns);  // default rounding: half to even
    EXPECT_EQ(static_cast<unsigned long long>(r.value().as_nanos()),
              static_cast<unsigned long long>(rounded))
        << v;
  }
}

// tv_sec is signed while a Duration's seconds are unsigned, so a span above INT64_MAX can still be
// valid. INT64_MIN + UINT64_MAX is exactly INT64_MAX and fits, whereas -5 + UINT64_MAX does not.
// An intermediate cast of the span to int64_t must therefore not be taken for an overflow by
// itself.
TEST(Timespec, AddAndSubtractCarryAndStopAtTheLimits) {
  using orva::Option;
  // add selects between addition and subtraction. want is not looked at when some is false, which
  // is why those rows leave it as {}.
  struct Case {
    Timespec t;
    Duration d;
    bool add;
    bool some;
    Timespec want;
  } cases[] = {
      {{10, 700'000'000}, Duration(0, 500'000'000), true, true, {11, 200'000'000}},
      {{10, 200'000'000}, Duration(0, 500'000'000), false, true, {9, 700'000'000}},
      {{INT64_MAX, 999'999'999}, Duration(0, 1), true, false, {}},
      {{INT64_MAX - 1, 999'999'999}, Duration(0, 1), true, true, {INT64_MAX, 0}},
      {{-5, 0}, Duration(UINT64_MAX, 0), true, false, {}},
      {{INT64_MIN, 0}, Duration(UINT64_MAX, 0), true, true, {INT64_MAX, 0}},
      {{0, 0}, Duration(uint64_t(1) << 63, 0), false, true, {INT64_MIN, 0}},
      {{0, 0}, Duration((uint64_t(1) << 63) + 1, 0), false, false, {}},
      {{INT64_MIN, 0}, Duration(0, 1), false, false, {}},
      {{5, 0}, Duration(UINT64_MAX, 0), false, false, {}},
      {{INT64_MAX, 0}, Duration(UINT64_MAX, 0), false, true, {INT64_MIN, 0}},
  };
  for (auto& c : cases) {
    Option<Timespec> r = c.add ? c.t.checked_add_duration(c.d) : c.t.checked_sub_duration(c.d);
    // Stops the test on a mismatch, because r is dereferenced below and must not be empty then.
    ASSERT_EQ(r.is_some(), c.some) << c.t.tv_sec << " " << c.add;
    if (c.some) {
      EXPECT_EQ(*r, c.want) << c.t.tv_sec << " " << c.add;
    }
  }
}

// The result is a magnitude with a separate negative flag, so swapping the operands flips the flag
// and keeps d. 5 s 100 ns minus 3 s 200 ns borrows a second and gives 1 s 999'999'900 ns.
TEST(Timespec, SubTimespecIsSigned) {
  Timespec a{5, 100}, b{3, 200};
  auto r = a.sub_timespec(b);
  EXPECT_FALSE(r.negative);
  EXPECT_EQ(r.d, Duration(1, 999'999'900));
  auto s = b.sub_timespec(a);
  EXPECT_TRUE(s.negative);
  EXPECT_EQ(s.d, Duration(1, 999'999'900));
  // The widest possible span, INT64_MAX - INT64_MIN, is 2^64 - 1 seconds. It fills the unsigned
  // seconds of a Duration but would overflow a signed difference.
  auto wide = Timespec{INT64_MAX, 999'999'999}.sub_timespec(Timespec{INT64_MIN, 0});
  EXPECT_EQ(wide.d, Duration(UINT64_MAX, 999'999'999));
  EXPECT_FALSE(wide.negative);
  EXPECT_TRUE(Timespec({1, 5}) < Timespec({1, 6}));
  // Nanoseconds count forward from tv_sec even below zero: this is 1 ns before zero. Comparing
  // tv_sec first and tv_nsec second therefore gives the order in time.
  EXPECT_TRUE(Timespec({-1, 999'999'999}) < Timespec({0, 0}));
}

// The instant is taken between two direct reads of the same clock. That clock does not run
// backwards, so the instant has to lie within them, ends included.
TEST(Instant, ReadsTheMonotonicClock) {
  struct timespec before;
  clock_gettime(CLOCK_MONOTONIC, &before);
  Instant i = Instant::now();
  struct timespec after;
  clock_gettime(CLOCK_MONOTONIC, &after);
  Timespec lo{before.tv_sec, static_cast<uint32_t>(before.tv_nsec)};
  Timespec hi{after.tv_sec, static_cast<uint32_t>(after.tv_nsec)};
  EXPECT_TRUE(lo <= i.t && i.t <= hi);
  Instant j = Instant::now();
  EXPECT_TRUE(j >= i);
  EXPECT_EQ(i.duration_since(j), Duration());  // later instant: saturates at zero
  // Adding to i makes a later instant without having to wait for the clock to move on.
  EXPECT_FALSE(i.checked_duration_since(i + Duration(0, 1)));
  EXPECT_EQ(i.saturating_duration_since(i + Duration(1, 0)), Duration());
  EXPECT_EQ((i + Duration(2, 0)) - i, Duration(2, 0));
  // The minus operator between instants saturates at zero too, unlike minus between durations,
  // which panics.
  EXPECT_EQ(i - (i + Duration(2, 0)), Duration());
}

TEST(Instant, OverflowingOperatorsPanic) {
  // Duration::MAX() spans nearly 2^64 seconds, about twice what tv_sec can count up from zero, so
  // this overflows whatever the clock reads.
  expect_panics([] { (void)(Instant::now() + Duration::MAX()); },
                "overflow when adding duration to instant");
  expect_panics([] { (void)(Instant::now() - Duration::MAX()); },
                "overflow when subtracting duration from instant");
}

TEST(SystemTime, ReadsTheRealtimeClock) {
  time_t before = time(nullptr);
  SystemTime now = SystemTime::now();
  time_t after = time(nullptr);
  auto since = now.duration_since(orva::time::UNIX_EPOCH);
  ASSERT_TRUE(since.is_ok());
  // Whole seconds are compared because time() returns nothing finer.
  EXPECT_GE(since.value().secs, static_cast<uint64_t>(before));
  EXPECT_LE(since.value().secs, static_cast<uint64_t>(after));
}

TEST(SystemTime, BeforeTheEpoch) {
  const SystemTime epoch = orva::time::UNIX_EPOCH;
  SystemTime before = epoch - Duration(1, 250'000'000);
  // Nanoseconds are not stored as negative, so -1.25 s becomes -2 s plus 750'000'000 ns.
  EXPECT_EQ(before.t, Timespec({-2, 750'000'000}));
  auto r = before.duration_since(epoch);
  ASSERT_TRUE(r.is_err());
  // The error carries the distance in the opposite direction, so a caller can learn how much
  // earlier the time was.
  EXPECT_EQ(r.error().duration(), Duration(1, 250'000'000));
  EXPECT_EQ(before.saturating_duration_since(epoch), Duration());
  EXPECT_EQ(epoch.duration_since(before).value(), Duration(1, 250'000'000));
  EXPECT_EQ(orva::Str(orva::time::SystemTimeError::DISPLAY),
            orva::Str("second time provided was later than self"));
  // A full hour ahead keeps this time in the future however slowly the test runs.
  auto future = SystemTime::now() + Duration(3600, 0);
  EXPECT_TRUE(future.elapsed().is_err());
}

TEST(SystemTime, LimitsOfCheckedAndSaturatingArithmetic) {
  const SystemTime epoch = orva::time::UNIX_EPOCH;
  // 2^63 seconds is the distance from the epoch down to INT64_MIN. Subtracting it gives MIN
  // exactly, and one second more is out of range. The upper side is shorter: INT64_MAX seconds and
  // 999'999'999 ns reach MAX.
  const Duration two63(uint64_t(1) << 63, 0);
  EXPECT_EQ(*epoch.checked_sub(two63), SystemTime::MIN());
  EXPECT_FALSE(epoch.checked_sub(two63 + Duration(1, 0)));
  EXPECT_EQ(epoch.saturating_sub(two63 + Duration(1, 0)), SystemTime::MIN());
  EXPECT_EQ(SystemTime::MAX().t, Timespec({INT64_MAX, 999'999'999}));
  EXPECT_EQ(epoch.saturating_add(Duration::MAX()), SystemTime::MAX());
  EXPECT_EQ(*epoch.checked_add(Duration(uint64_t(INT64_MAX), 999'999'999)), SystemTime::MAX());
  expect_panics([] { (void)(SystemTime::MAX() + Duration(0, 1)); },
                "overflow when adding duration to `SystemTime`");
  expect_panics([] { (void)(SystemTime::MIN() - Duration(0, 1)); },
                "overflow when subtracting duration from `SystemTime`");
}

#include "support/render.hpp"

TEST(Clocks, DebugForms) {
  EXPECT_EQ(orva_test::show<"{:?}">(Instant{Timespec{12, 345}}),
            "Instant { tv_sec: 12, tv_nsec: 345 }");
  // The two fields are printed as stored; a time just before the epoch is not turned into a
  // negative fraction.
  EXPECT_EQ(orva_test::show<"{:?}">(SystemTime{Timespec{-1, 999'999'999}}),
            "SystemTime { tv_sec: -1, tv_nsec: 999999999 }");
  // The alternate form puts each field on a line of its own, indented by four spaces and followed
  // by a comma, the last one included.
  EXPECT_EQ(orva_test::show<"{:#?}">(Instant{Timespec{1, 2}}),
            "Instant {\n    tv_sec: 1,\n    tv_nsec: 2,\n}");
}

// Negative seconds are valid, but nanoseconds must lie in 0 to 999'999'999. The 5'000'000'000 row
// does not fit 32 bits: narrowed first, it would wrap to 705'032'704 and look valid, so the range
// has to be tested on the wide value.
TEST(Timespec, KernelTimestampsAreChecked) {
  auto ok = Timespec::new_(-3, 999'999'999);
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(ok.value(), Timespec({-3, 999'999'999}));
  for (long long ns : {-1LL, 1'000'000'000LL, 5'000'000'000LL}) {
    auto bad = Timespec::new_(0, ns);
    ASSERT_TRUE(bad.is_err()) << ns;
    EXPECT_EQ(bad.error().kind(), orva::io::ErrorKind::InvalidData);
    EXPECT_EQ(bad.error().message_record()->message, orva::Str("invalid timestamp"));
  }
}

// The clock read fails for this clock id with EINVAL, code 22, and unwrapping that result panics.
// The test expects exit code 101 and the complete message.
TEST(Timespec, AFailingClockReadPanicsWithTheError) {
  auto r = orva_test::run_in_child([] { (void)Timespec::now(-12345); });
  EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
  auto report = orva_test::parse_panic_report(r.err);
  EXPECT_TRUE(report.whole) << orva_test::describe(r);
  // The system's own error text is taken from strerror, so the expectation follows the wording of
  // the C library in use.
  EXPECT_EQ(report.message,
            std::string("called `Result::unwrap()` on an `Err` value: Os { code: 22, kind: "
                        "InvalidInput, message: \"") +
                std::strerror(EINVAL) + "\" }")
      << orva_test::describe(r);
}

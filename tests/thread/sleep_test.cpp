// Sleeping, seen through the clock_nanosleep calls it makes: the interposer
// traces every call (and can skip, fail or interrupt them), so the tests read
// what was asked of the kernel instead of timing anything.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace {

struct Call {
  long long clock, flags, sec, nsec, result, rem_sec = -1, rem_nsec = -1;
};

std::vector<Call> calls(const std::string& err) {
  std::vector<Call> out;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("clock_nanosleep ", 0) != 0) continue;
    std::istringstream l(line.substr(16));
    Call c;
    std::string arrow;
    l >> c.clock >> c.flags >> c.sec >> c.nsec >> arrow >> c.result;
    if (!(l >> c.rem_sec >> c.rem_nsec)) c.rem_sec = c.rem_nsec = -1;
    out.push_back(c);
  }
  return out;
}

orva_test::ChildResult probe(std::vector<std::string> args,
                             std::vector<std::pair<std::string, std::string>> env = {}) {
  orva_test::ChildSpec spec;
  spec.program = orva_test::program_path("park_probe");
  spec.args = std::move(args);
  spec.fault_preload = true;
  spec.env = std::move(env);
  spec.env.push_back({"ORVA_FAULT_NANOSLEEP_TRACE", "1"});
  return orva_test::run_child(spec);
}

constexpr long long MAX_SECS = LLONG_MAX;
constexpr int MONOTONIC = 1;  // CLOCK_MONOTONIC
constexpr int ABSTIME = 1;    // TIMER_ABSTIME

TEST(Sleep, ZeroMakesNoCall) {
  for (auto args : {std::vector<std::string>{"sleep", "0", "0"}, {"sleep-ms", "0"}}) {
    auto r = probe(args);
    EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, "done\n");
    EXPECT_TRUE(calls(r.err).empty()) << r.err;
  }
}

TEST(Sleep, OneRelativeMonotonicCall) {
  auto r = probe({"sleep", "0", "1000"});
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  auto c = calls(r.err);
  ASSERT_EQ(c.size(), 1u) << r.err;
  EXPECT_EQ(c[0].clock, MONOTONIC);
  EXPECT_EQ(c[0].flags, 0);
  EXPECT_EQ(c[0].sec, 0);
  EXPECT_EQ(c[0].nsec, 1000);
  EXPECT_EQ(c[0].result, 0);
  auto ms = probe({"sleep-ms", "1234"}, {{"ORVA_FAULT_NANOSLEEP", "skip"}});
  auto m = calls(ms.err);
  ASSERT_EQ(m.size(), 1u) << ms.err;
  EXPECT_EQ(m[0].sec, 1);
  EXPECT_EQ(m[0].nsec, 234'000'000);
}

// The largest duration does not fit one timespec: it is slept in pieces.
TEST(Sleep, LongDurationsInPieces) {
  auto r =
      probe({"sleep", "18446744073709551615", "999999999"}, {{"ORVA_FAULT_NANOSLEEP", "skip"}});
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  auto c = calls(r.err);
  ASSERT_EQ(c.size(), 3u) << r.err;
  EXPECT_EQ(c[0].sec, MAX_SECS);
  EXPECT_EQ(c[0].nsec, 999'999'999);
  EXPECT_EQ(c[1].sec, MAX_SECS);
  EXPECT_EQ(c[1].nsec, 0);
  EXPECT_EQ(c[2].sec, 1);
  EXPECT_EQ(c[2].nsec, 0);
}

// What an interrupted call leaves over is slept next, added to the seconds
// not yet handed to the kernel.
TEST(Sleep, AnInterruptedPieceResumesWithItsRemainder) {
  auto r = probe({"sleep", "5", "250000000"}, {{"ORVA_FAULT_NANOSLEEP", "eintr:2:7"}});
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  auto c = calls(r.err);
  ASSERT_EQ(c.size(), 2u) << r.err;
  EXPECT_EQ(c[0].result, EINTR);
  EXPECT_EQ(c[1].sec, 2);
  EXPECT_EQ(c[1].nsec, 7);
  EXPECT_EQ(c[1].result, 0);

  auto big = probe({"sleep", "18446744073709551615", "5"},
                   {{"ORVA_FAULT_NANOSLEEP", "eintr:9223372036854775807:9"}});
  auto b = calls(big.err);
  ASSERT_EQ(b.size(), 4u) << big.err;
  EXPECT_EQ(b[0].sec, MAX_SECS);
  EXPECT_EQ(b[0].nsec, 5);
  // 2^63 seconds were held back, plus the remainder: again a full piece.
  EXPECT_EQ(b[1].sec, MAX_SECS);
  EXPECT_EQ(b[1].nsec, 9);
  EXPECT_EQ(b[2].sec, MAX_SECS);
  EXPECT_EQ(b[2].nsec, 0);
  EXPECT_EQ(b[3].sec, 1);
  EXPECT_EQ(b[3].nsec, 0);
}

// Real signals: every interrupted call is followed by one that asks for
// exactly the remainder the kernel reported, and the sleep ends only with a
// call that completed.
TEST(Sleep, SignalsNeverShortenASleep) {
  auto r = probe({"sleep-signals", "300000000"});
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  auto c = calls(r.err);
  ASSERT_FALSE(c.empty()) << r.err;
  int interrupted = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i].result != EINTR) continue;
    ++interrupted;
    ASSERT_LT(i + 1, c.size()) << r.err;
    EXPECT_EQ(c[i + 1].sec, c[i].rem_sec) << r.err;
    EXPECT_EQ(c[i + 1].nsec, c[i].rem_nsec) << r.err;
  }
  EXPECT_EQ(c.back().result, 0) << r.err;
  EXPECT_EQ(c[0].sec, 0);
  EXPECT_EQ(c[0].nsec, 300'000'000);
  auto sent_at = r.out.find("sent ");
  auto delivered_at = r.out.find("deliveries ");
  ASSERT_NE(sent_at, std::string::npos) << r.out;
  ASSERT_NE(delivered_at, std::string::npos) << r.out;
  int sent = std::stoi(r.out.substr(sent_at + 5));
  int deliveries = std::stoi(r.out.substr(delivered_at + 11));
  // Each signal was sent while the sleeper sat in the call; some may still
  // be merged into one delivery (a sanitizer's deferred handlers do that).
  EXPECT_GE(interrupted, 1) << r.out << r.err;
  EXPECT_LE(interrupted, sent) << r.out << r.err;
  EXPECT_GE(deliveries, 1) << r.out;
}

TEST(Sleep, OtherResultsFailAnAssertion) {
  auto r = probe({"sleep", "1", "0"}, {{"ORVA_FAULT_NANOSLEEP", "fail:22"}});
  EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
  EXPECT_NE(r.err.find("assertion `left == right` failed\n  left: 22\n right: 4\n"),
            std::string::npos)
      << r.err;
}

TEST(SleepUntil, APastDeadlineIsOneAbsoluteCall) {
  auto r = probe({"sleep-until", "-1000"});
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  auto c = calls(r.err);
  ASSERT_EQ(c.size(), 1u) << r.err;
  long long sec = 0, nsec = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "deadline %lld %lld", &sec, &nsec), 2) << r.out;
  EXPECT_EQ(c[0].clock, MONOTONIC);
  EXPECT_EQ(c[0].flags, ABSTIME);
  EXPECT_EQ(c[0].sec, sec);
  EXPECT_EQ(c[0].nsec, nsec);
  EXPECT_EQ(c[0].result, 0);
}

TEST(SleepUntil, InterruptionsRetryTheSameDeadline) {
  auto r = probe({"sleep-until", "60000"}, {{"ORVA_FAULT_NANOSLEEP", "eintr:0:0"}});
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  auto c = calls(r.err);
  ASSERT_EQ(c.size(), 2u) << r.err;
  EXPECT_EQ(c[0].result, EINTR);
  EXPECT_EQ(c[1].sec, c[0].sec);
  EXPECT_EQ(c[1].nsec, c[0].nsec);
  EXPECT_EQ(c[1].flags, ABSTIME);
}

TEST(SleepUntil, OtherResultsFailAnAssertionWithTheMessage) {
  auto r = probe({"sleep-until", "10"}, {{"ORVA_FAULT_NANOSLEEP", "fail:22"}});
  EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
  EXPECT_NE(r.err.find("assertion `left == right` failed: timespec is in range,\n"
                       "                         clockid is valid and kernel should support it\n"
                       "  left: 22\n right: 4\n"),
            std::string::npos)
      << r.err;
}

}  // namespace

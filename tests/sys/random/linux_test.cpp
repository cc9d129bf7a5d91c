// The random routine's fallbacks, observed through the fault interposer:
// GRND_INSECURE for hash keys, GRND_NONBLOCK on kernels without it, the
// device files when the call is blocked (with the one wait on /dev/random
// for secure bytes), retries, partial fills, and the panics when nothing
// can work.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.hpp"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

orva_test::ChildResult probe(std::vector<std::string> ops, Env env) {
  env.push_back({"ORVA_FAULT_GETRANDOM_TRACE", "1"});
  env.push_back({"ORVA_FAULT_CALL_TRACE", "1"});
  env.push_back({"ORVA_FAULT_RW_TRACE", "3"});
  return orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("random_probe"),
      .args = std::move(ops),
      .env = std::move(env),
      .fault_preload = true,
  });
}

// The trace from the first operation on (start-up polls the standard
// descriptors before main runs).
std::string trace(const orva_test::ChildResult& r) {
  size_t at = r.err.find("--\n");
  return at == std::string::npos ? r.err : r.err.substr(at);
}

}  // namespace

TEST(Getrandom, TheCallsOfEachKindOfRequest) {
  struct Case {
    const char* what;
    std::vector<std::string> ops;
    Env env;
    std::string out, trace;
  } cases[] = {
      {"plain",
       {"insecure:16", "secure:32", "insecure:0", "secure:0"},
       {},
       "16 bytes\n32 bytes\n0 bytes\n0 bytes\n",
       "--\ngetrandom 16 4 = 16\n--\ngetrandom 32 0 = 32\n--\n--\n"},
      // A kernel that does not know GRND_INSECURE is asked once with it,
      // then always with GRND_NONBLOCK; secure requests are not affected.
      {"no GRND_INSECURE",
       {"insecure:16", "insecure:8", "secure:4"},
       {{"ORVA_FAULT_GETRANDOM", "22@4"}},
       "16 bytes\n8 bytes\n4 bytes\n",
       "--\ngetrandom 16 4 = -22\ngetrandom 16 1 = 16\n--\ngetrandom 8 1 = 8\n--\n"
       "getrandom 4 0 = 4\n"},
      // Blocked by a sandbox: hash keys come from /dev/urandom at once;
      // secure bytes wait for /dev/random once, then come from the same
      // open /dev/urandom; the call is never tried again.
      {"eperm",
       {"insecure:16", "secure:32", "secure:8", "insecure:4"},
       {{"ORVA_FAULT_GETRANDOM", "1"}},
       "16 bytes\n32 bytes\n8 bytes\n4 bytes\n",
       "--\ngetrandom 16 4 = -1\nopen /dev/urandom\nread 3 16\n--\nopen /dev/random\n"
       "poll 1 1 = 1 1\nread 3 32\n--\nread 3 8\n--\nread 3 4\n"},
      // /dev/random is closed after the wait: /dev/urandom gets its number.
      {"enosys, secure first",
       {"secure:32", "insecure:16"},
       {{"ORVA_FAULT_GETRANDOM", "38"}},
       "32 bytes\n16 bytes\n",
       "--\ngetrandom 32 0 = -38\nopen /dev/random\npoll 1 1 = 1 1\nopen /dev/urandom\n"
       "read 3 32\n--\nread 3 16\n"},
      // An uninitialised pool (EAGAIN under GRND_NONBLOCK): hash keys read
      // the device without waiting and without changing any flag.
      {"eagain",
       {"insecure:16", "insecure:16"},
       {{"ORVA_FAULT_GETRANDOM", "22@4,11@1"}},
       "16 bytes\n16 bytes\n",
       "--\ngetrandom 16 4 = -22\ngetrandom 16 1 = -11\nopen /dev/urandom\nread 3 16\n--\n"
       "getrandom 16 1 = -11\nread 3 16\n"},
      {"eintr",
       {"insecure:16"},
       {{"ORVA_FAULT_GETRANDOM_EINTR", "2"}},
       "16 bytes\n",
       "--\ngetrandom 16 4 = -4\ngetrandom 16 4 = -4\ngetrandom 16 4 = 16\n"},
      {"short fills",
       {"secure:16"},
       {{"ORVA_FAULT_GETRANDOM_MAX", "5"}},
       "16 bytes\n",
       "--\ngetrandom 16 0 = 5\ngetrandom 11 0 = 5\ngetrandom 6 0 = 5\ngetrandom 1 0 = 1\n"},
      // A device read interrupted by a signal is made again.
      {"eperm, device read interrupted",
       {"insecure:16"},
       {{"ORVA_FAULT_GETRANDOM", "1"}, {"ORVA_FAULT_READ", "eintr:3"}},
       "16 bytes\n",
       "--\ngetrandom 16 4 = -1\nopen /dev/urandom\nread 3 16\nread 3 16\n"},
      // What the call filled stays; the device fills only the rest.
      {"blocked after a short fill",
       {"insecure:16"},
       {{"ORVA_FAULT_GETRANDOM_MAX", "5"},
        {"ORVA_FAULT_GETRANDOM_SKIP", "1"},
        {"ORVA_FAULT_GETRANDOM", "1"}},
       "16 bytes\n",
       "--\ngetrandom 16 4 = 5\ngetrandom 11 4 = -1\nopen /dev/urandom\nread 3 11\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = probe(c.ops, c.env);
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(trace(r), c.trace);
  }
}

TEST(Getrandom, FailuresNoSourceCanCoverArePanics) {
  const std::string os_enoent =
      "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";
  struct Case {
    const char* what;
    std::vector<std::string> ops;
    Env env;
    std::string message;
  } cases[] = {
      {"eagain under GRND_INSECURE",
       {"insecure:8"},
       {{"ORVA_FAULT_GETRANDOM", "11@4"}},
       "\nfailed to generate random data\n"},
      {"einval under GRND_NONBLOCK",
       {"insecure:8"},
       {{"ORVA_FAULT_GETRANDOM", "22"}},
       "\nfailed to generate random data\n"},
      {"eio", {"secure:8"}, {{"ORVA_FAULT_GETRANDOM", "5"}}, "\nfailed to generate random data\n"},
      {"no /dev/urandom",
       {"insecure:8"},
       {{"ORVA_FAULT_GETRANDOM", "1"},
        {"ORVA_FAULT_OPEN", "2"},
        {"ORVA_FAULT_OPEN_PATH", "/dev/urandom"}},
       "\nfailed to generate random data: " + os_enoent + "\n"},
      {"no /dev/random",
       {"secure:8"},
       {{"ORVA_FAULT_GETRANDOM", "1"},
        {"ORVA_FAULT_OPEN", "2"},
        {"ORVA_FAULT_OPEN_PATH", "/dev/random"}},
       "\nfailed to open /dev/random: " + os_enoent + "\n"},
      {"the device at its end",
       {"insecure:8"},
       {{"ORVA_FAULT_GETRANDOM", "1"}, {"ORVA_FAULT_READ", "eof:3"}},
       "\nfailed to generate random data: Error { kind: UnexpectedEof, message: \"failed to fill "
       "whole buffer\" }\n"},
      {"poll fails",
       {"secure:8"},
       {{"ORVA_FAULT_GETRANDOM", "1"}, {"ORVA_FAULT_POLL", "22"}},
       "\npoll(\"/dev/random\") failed\n"},
      {"poll reports nothing ready",
       {"secure:8"},
       {{"ORVA_FAULT_GETRANDOM", "1"},
        {"ORVA_FAULT_POLL_RESULT", "0:0"},
        {"ORVA_FAULT_POLL_EVENTS", "1"}},
       "\npoll(\"/dev/random\") failed\n"},
      // POLLIN | POLLHUP where POLLIN alone was expected.
      {"poll reports other events",
       {"secure:8"},
       {{"ORVA_FAULT_GETRANDOM", "1"},
        {"ORVA_FAULT_POLL_RESULT", "1:17"},
        {"ORVA_FAULT_POLL_EVENTS", "1"}},
       "\nassertion `left == right` failed\n  left: 17\n right: 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = probe(c.ops, c.env);
    EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

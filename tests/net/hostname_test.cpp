// The host name against the kernel's own copy, and the buffer growth and
// error paths through the fault interposer.
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <orva/net/hostname.hpp>

#include "net/loopback.hpp"
#include "support/child.hpp"

namespace {

TEST(Hostname, MatchesTheKernel) {
  auto h = orva::net::hostname::hostname();
  ASSERT_TRUE(h.is_ok()) << orva_test::err_text(h);
  auto b = h.value().as_slice().as_encoded_bytes();
  std::string ours(reinterpret_cast<const char*>(b.ptr), b.len);
  std::ifstream f("/proc/sys/kernel/hostname");
  std::string kernel;
  std::getline(f, kernel);
  EXPECT_EQ(ours, kernel);
  char c[256] = {};
  ASSERT_EQ(gethostname(c, sizeof c - 1), 0);
  EXPECT_EQ(ours, c);
}

// HOST_NAME_MAX is 64 on Linux: the first buffer is 65 bytes, and each
// ENAMETOOLONG doubles it. Other errors are returned as they are.
TEST(Hostname, GrowsOnNameTooLongAndReturnsOtherErrors) {
  auto r = orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("net_probe"),
      .args = {"hostname"},
      .env = {{"ORVA_FAULT_SOCK_TRACE", "1"}, {"ORVA_FAULT_HOSTNAME", "36:2"}},
      .fault_preload = true,
  });
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "matches 1\n");
  EXPECT_EQ(r.err.substr(0, r.err.rfind("gethostname")),
            "gethostname 65\ngethostname 130\ngethostname 260\n");
  auto e = orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("net_probe"),
      .args = {"hostname"},
      .env = {{"ORVA_FAULT_HOSTNAME", "1:1"}},
      .fault_preload = true,
  });
  EXPECT_EQ(e.out, "hostname err Operation not permitted (os error 1) PermissionDenied\n")
      << orva_test::describe(e);
}

}  // namespace

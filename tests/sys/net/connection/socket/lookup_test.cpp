// Name resolution through getaddrinfo, with glibc's own answers for the
// same names as the oracle. Only names this machine answers locally are
// used: "localhost" from the hosts file, numeric forms, and names the
// resolver rejects before asking any server (a label over 63 bytes).
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <orva/net/socket_addrs.hpp>
#include <orva/sys/net/connection/socket.hpp>

#include "net/loopback.hpp"
#include "support/child.hpp"

namespace {

using orva::Str;
using orva::io::ErrorKind;
using orva_test::err_text;
namespace sock = orva::sys::net::connection::socket;

std::vector<std::string> ours(const std::string& host, orva::u16 port) {
  std::vector<std::string> out;
  auto lh = sock::lookup_host(Str(host.data(), host.size()), port);
  EXPECT_TRUE(lh.is_ok()) << host << ": " << err_text(lh);
  if (lh.is_err()) return out;
  EXPECT_EQ(lh.value().port(), port);
  for (;;) {
    auto a = lh.value().next();
    if (a.is_none()) break;
    out.push_back(orva_test::show<"{}">(*a));
  }
  return out;
}

// glibc's answer, printed the same way.
std::vector<std::string> theirs(const std::string& host, orva::u16 port) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* p = res; p; p = p->ai_next) {
    sock::SockaddrStorage st{};
    std::memcpy(&st, p->ai_addr, p->ai_addrlen);
    auto a = sock::socket_addr_from_c(st, p->ai_addrlen);
    if (a.is_err()) continue;
    a.value().set_port(port);
    out.push_back(orva_test::show<"{}">(a.value()));
  }
  freeaddrinfo(res);
  return out;
}

TEST(LookupHost, AgreesWithTheCLibrary) {
  for (std::string host : {"localhost", "127.0.0.1", "::1", "127.1", "0x7f.1"}) {
    auto mine = ours(host, 8080);
    EXPECT_FALSE(mine.empty()) << host;
    EXPECT_EQ(mine, theirs(host, 8080)) << host;
  }
  EXPECT_EQ(ours("::1", 9), std::vector<std::string>{"[::1]:9"});
}

TEST(LookupHost, ScopeIdComesFromTheResolver) {
  unsigned lo = if_nametoindex("lo");
  if (lo == 0) GTEST_SKIP() << "no loopback interface index";
  auto lh = sock::lookup_host("fe80::1%lo", 22);
  ASSERT_TRUE(lh.is_ok()) << err_text(lh);
  auto a = lh.value().next();
  ASSERT_TRUE(a.is_some());
  ASSERT_TRUE(a->is_ipv6());
  EXPECT_EQ(a->v6().scope_id(), lo);
  EXPECT_EQ(a->port(), 22);
}

// A label of 70 bytes cannot be a DNS name, so the resolver fails without
// sending a query.
TEST(LookupHost, UnknownHostIsUncategorizedWithTheResolverText) {
  std::string host(70, 'q');
  host += ".invalid";
  addrinfo* res = nullptr;
  int code = getaddrinfo(host.c_str(), nullptr, nullptr, &res);
  ASSERT_NE(code, 0);
  auto r = sock::lookup_host(Str(host.data(), host.size()), 80);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::Uncategorized);
  EXPECT_EQ(err_text(r),
            std::string("failed to lookup address information: ") + gai_strerror(code));
}

TEST(LookupHost, HostileNames) {
  // A NUL anywhere is refused before the resolver runs, on the stack path
  // and on the heap path alike.
  for (std::string host : {std::string("local\0host", 10), std::string(300, 'a') + '\0',
                           std::string(400, 'b') + std::string("\0x", 2)}) {
    auto r = sock::lookup_host(Str(host.data(), host.size()), 1);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(err_text(r), "file name contained an unexpected NUL byte");
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
  }
  // Overlong and malformed names are the resolver's failures, never a crash.
  for (std::string host : {std::string(300, 'a'), std::string(1000, 'z'), std::string("..."),
                           std::string(""), std::string("\xff\xfe"), std::string(80, '.')}) {
    auto r = sock::lookup_host(Str(host.data(), host.size()), 1);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int code = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (code == 0) {
      freeaddrinfo(res);
      EXPECT_TRUE(r.is_ok()) << host;
      continue;
    }
    ASSERT_TRUE(r.is_err()) << host;
    if (code != EAI_SYSTEM) {
      EXPECT_EQ(err_text(r),
                std::string("failed to lookup address information: ") + gai_strerror(code));
    }
  }
}

orva_test::ChildResult probe(const std::string& mode,
                             std::vector<std::pair<std::string, std::string>> env) {
  return orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("net_probe"),
      .args = {mode},
      .env = std::move(env),
      .fault_preload = true,
  });
}

TEST(LookupHost, ResolverFailuresFromTheInterposer) {
  // EAI_SYSTEM (-11) carries errno (EIO here); EAI_NONAME (-2) its text.
  auto sys = probe("lookup-failure", {{"ORVA_FAULT_GAI", "-11:5"}});
  EXPECT_EQ(sys.out, "err Input/output error (os error 5) Uncategorized os 5\n")
      << orva_test::describe(sys);
  auto noname = probe("lookup-failure", {{"ORVA_FAULT_GAI", "-2"}});
  EXPECT_EQ(noname.out, std::string("err failed to lookup address information: ") +
                            gai_strerror(EAI_NONAME) + " Uncategorized os -1\n")
      << orva_test::describe(noname);
}

// C libraries before 2.26 keep a resolver configuration read once, so a
// failed lookup reinitialises it; later ones reread it themselves. The OS
// error of EAI_SYSTEM is the lookup's, not whatever res_init left behind.
TEST(LookupHost, OldCLibrariesReinitialiseTheResolverAfterAFailure) {
  struct Case {
    const char* version;
    bool reinit;
  } cases[] = {{"2.25", true},  {"2.9", true},  {"1.40", true},    {"2.26", false},
               {"2.36", false}, {"3.0", false}, {"unknown", false}};
  for (auto& c : cases) {
    auto r = probe("lookup-failure", {{"ORVA_FAULT_GAI", "-11:5"},
                                      {"ORVA_FAULT_LIBC_VERSION", c.version},
                                      {"ORVA_FAULT_RES_INIT_ERRNO", "9"},
                                      {"ORVA_FAULT_SOCK_TRACE", "1"}});
    EXPECT_EQ(r.out, "err Input/output error (os error 5) Uncategorized os 5\n")
        << c.version << orva_test::describe(r);
    EXPECT_EQ(r.err, c.reinit ? "getaddrinfo localhost\nres_init\n" : "getaddrinfo localhost\n")
        << c.version;
  }
  // A lookup that succeeds leaves the resolver alone.
  auto ok = probe("lookup-failure",
                  {{"ORVA_FAULT_LIBC_VERSION", "2.25"}, {"ORVA_FAULT_SOCK_TRACE", "1"}});
  EXPECT_EQ(ok.out, "ok\n") << orva_test::describe(ok);
  EXPECT_EQ(ok.err, "getaddrinfo localhost\n");
}

TEST(LookupHost, LiteralAddressesMakeNoLookup) {
  auto r = probe("lookups", {{"ORVA_FAULT_SOCK_TRACE", "1"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "ip ok\nv6 ok\nname ok\n");
  EXPECT_EQ(r.err, "-- ip and port\n-- literal v6\n-- name\ngetaddrinfo localhost\n");
}

}  // namespace

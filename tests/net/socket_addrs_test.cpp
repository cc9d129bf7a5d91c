// Address sources: literal addresses pass through without a lookup, texts
// split into host and port with their two errors, host names resolve in
// the resolver's order, and the try-each loop keeps the last error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <orva/net/socket_addrs.hpp>
#include <orva/net/tcp.hpp>

#include "net/loopback.hpp"

namespace {

using orva::Str;
using orva::io::ErrorKind;
using orva::net::SocketAddr;
using orva::net::SocketAddrs;
using orva_test::err_text;

// Turns a lookup into plain strings so that one EXPECT_EQ covers both outcomes. A failure becomes
// the single element "error: ...", so an unexpected error shows its message in the mismatch, and
// r.value() is reached only on success.
std::vector<std::string> texts(const orva::io::Result<SocketAddrs>& r) {
  std::vector<std::string> out;
  if (r.is_err()) return {"error: " + err_text(r)};
  for (const SocketAddr& a : r.value().as_slice()) out.push_back(orva_test::show<"{}">(a));
  return out;
}

using V = std::vector<std::string>;

TEST(ToSocketAddrs, LiteralAddresses) {
  namespace net = orva::net;
  EXPECT_EQ(texts(net::to_socket_addrs(Str("[::1]:80"))), V{"[::1]:80"});
  EXPECT_EQ(texts(net::to_socket_addrs(Str("127.0.0.1:8080"))), V{"127.0.0.1:8080"});
  // The scope id after the percent sign has to survive parsing, since the printed form is compared
  // with the input.
  EXPECT_EQ(texts(net::to_socket_addrs(Str("[fe80::1%3]:22"))), V{"[fe80::1%3]:22"});
  EXPECT_EQ(texts(net::to_socket_addrs(Str("1.2.3.4"), 80)), V{"1.2.3.4:80"});
  // With the port given apart, the IPv6 host is written without brackets; printing the address
  // adds them.
  EXPECT_EQ(texts(net::to_socket_addrs(Str("::1"), 443)), V{"[::1]:443"});
  EXPECT_EQ(texts(net::to_socket_addrs(net::Ipv4Addr(10, 1, 2, 3), 9)), V{"10.1.2.3:9"});
  // The run of six zero groups prints compressed, so 1:0:0:0:0:0:0:2 comes out as 1::2.
  EXPECT_EQ(texts(net::to_socket_addrs(net::IpAddr(net::Ipv6Addr(1, 0, 0, 0, 0, 0, 0, 2)), 7)),
            V{"[1::2]:7"});
  EXPECT_EQ(texts(net::to_socket_addrs(orva_test::v4_loopback(5))), V{"127.0.0.1:5"});
  SocketAddr two[] = {orva_test::v4_loopback(1), orva_test::v6_loopback(2)};
  EXPECT_EQ(texts(net::to_socket_addrs(orva::Slice<const SocketAddr>(two, 2))),
            (V{"127.0.0.1:1", "[::1]:2"}));
  // A literal IPv6 host with a port gets flow information and scope id 0.
  auto v6 = net::to_socket_addrs(Str("fe80::7"), 1).take_value();
  EXPECT_EQ(v6[0].v6().flowinfo(), 0u);
  EXPECT_EQ(v6[0].v6().scope_id(), 0u);
}

TEST(ToSocketAddrs, HostNamesResolveInTheResolversOrder) {
  // What localhost resolves to depends on the machine, so the list from the host and port form
  // serves as the expected value for the other spellings, order included.
  auto want = texts(orva::net::to_socket_addrs(Str("localhost"), 80));
  // Has to stop the test here, because want[0] below needs an element.
  ASSERT_FALSE(want.empty());
  ASSERT_NE(want[0].substr(0, 6), "error:") << want[0];
  for (auto& a : want) EXPECT_EQ(a.substr(a.size() - 3), ":80") << a;
  EXPECT_EQ(texts(orva::net::to_socket_addrs(Str("localhost:80"))), want);
  // One leading plus sign is accepted in a port; the malformed cases include two.
  EXPECT_EQ(texts(orva::net::to_socket_addrs(Str("localhost:+80"))), want);
  EXPECT_EQ(texts(orva::net::to_socket_addrs(orva::string::String::from("localhost:80"))), want);
  // The split is at the last colon, so an unbracketed IPv6 host still
  // resolves (numerically).
  EXPECT_EQ(texts(orva::net::to_socket_addrs(Str("::1:80"))), V{"[::1]:80"});
}

// A text without a colon is an invalid socket address. Once there is a colon, a bad remainder
// after the last one is an invalid port: "[::1]" splits inside its brackets and leaves "1]" as the
// port, and 65536 is one more than 16 bits hold.
TEST(ToSocketAddrs, MalformedTexts) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"localhost", "invalid socket address"},   {"", "invalid socket address"},
      {"[::1]", "invalid port value"},           {"localhost:http", "invalid port value"},
      {"localhost:", "invalid port value"},      {"localhost:-1", "invalid port value"},
      {"localhost:65536", "invalid port value"}, {"localhost:8 0", "invalid port value"},
      {"localhost:++80", "invalid port value"},  {"1.2.3.4:65536", "invalid port value"},
      {"[::1]:", "invalid port value"},
  };
  for (auto& c : cases) {
    auto r = orva::net::to_socket_addrs(Str::from_cstr(c.text));
    ASSERT_TRUE(r.is_err()) << c.text;
    EXPECT_EQ(err_text(r), c.error) << c.text;
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput) << c.text;
  }
}

TEST(EachAddr, TriesEveryAddressAndKeepsTheLastError) {
  // The listener stays in scope for the whole test, so its port keeps accepting connections.
  // Nothing calls accept, as the kernel completes the handshakes in the backlog.
  auto l = orva::net::TcpListener::bind("127.0.0.1:0").take_value();
  SocketAddr open = l.local_addr().value();
  SocketAddr closed = orva_test::closed_port();

  // The refused address comes first, so a successful connect shows that the loop went on after a
  // failure, and the peer address shows which entry it used.
  SocketAddr second_works[] = {closed, open};
  auto s = orva::net::TcpStream::connect(orva::Slice<const SocketAddr>(second_works, 2));
  ASSERT_TRUE(s.is_ok()) << err_text(s);
  EXPECT_TRUE(s.value().peer_addr().value() == open);

  SocketAddr none_work[] = {closed, closed};
  auto f = orva::net::TcpStream::connect(orva::Slice<const SocketAddr>(none_work, 2));
  ASSERT_TRUE(f.is_err());
  EXPECT_EQ(f.error().kind(), ErrorKind::ConnectionRefused);

  // A length of 0 hides both array entries. No attempt is made, so there is no last error to hand
  // back and the call reports InvalidInput instead.
  auto empty = orva::net::TcpStream::connect(orva::Slice<const SocketAddr>(none_work, 0));
  ASSERT_TRUE(empty.is_err());
  EXPECT_EQ(err_text(empty), "could not resolve to any addresses");
  EXPECT_EQ(empty.error().kind(), ErrorKind::InvalidInput);

  // A host and port, and a text, go through the same loop.
  auto byname = orva::net::TcpStream::connect("127.0.0.1", open.port());
  EXPECT_TRUE(byname.is_ok()) << err_text(byname);
  auto bad = orva::net::TcpStream::connect("localhost");
  EXPECT_EQ(err_text(bad), "invalid socket address");
}

}  // namespace

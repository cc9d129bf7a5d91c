// UDP on loopback, IPv4 and IPv6: datagrams and their sender addresses,
// peeking, connected sockets, options against getsockopt, and multicast
// loopback where the kernel routes it.
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include <gtest/gtest.h>

#include <orva/net/udp.hpp>

#include "net/loopback.hpp"

namespace {

using orva::Bytes;
using orva::MutBytes;
using orva::u8;
using orva::io::ErrorKind;
using orva::net::SocketAddr;
using orva::net::UdpSocket;
using orva::time::Duration;
using orva_test::err_text;

// Limit for receives that should succeed, so a lost datagram ends in an error and not in an
// endless wait.
const Duration GUARD = Duration::from_secs(20);

// Binds a socket and gives it the long read limit. Tests that expect no datagram, or may not get
// one, set a shorter limit afterwards.
UdpSocket bound(SocketAddr where) {
  auto s = UdpSocket::bind_addr(where);
  EXPECT_TRUE(s.is_ok()) << err_text(s);
  EXPECT_TRUE(s.value().set_read_timeout(GUARD).is_ok());
  return s.take_value();
}

// Reads an option straight from the kernel, independently of the class's getters. The -1 stays
// visible if the call fails.
int raw_int_opt(int fd, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  EXPECT_EQ(getsockopt(fd, level, name, &v, &len), 0);
  return v;
}

TEST(UdpSocket, DatagramsCarryTheirSender) {
  for (SocketAddr where : {orva_test::v4_loopback(), orva_test::v6_loopback()}) {
    UdpSocket a = bound(where), b = bound(where);
    SocketAddr aa = a.local_addr().value(), ba = b.local_addr().value();
    EXPECT_NE(aa.port(), 0);
    // Both datagrams are queued before the first read, so the reads below show that message
    // boundaries hold: 12 bytes are waiting, yet each receive returns one datagram.
    EXPECT_EQ(a.send_to(Bytes("first", 5), ba).value(), 5u);
    EXPECT_EQ(a.send_to(Bytes("second!", 7), ba).value(), 7u);
    u8 buf[64];
    auto p = b.peek_from(MutBytes(buf, sizeof buf));
    ASSERT_TRUE(p.is_ok()) << err_text(p);
    EXPECT_EQ(p.value().n, 5u);
    EXPECT_TRUE(p.value().addr == aa);
    // Returns "first" again, as the peek above left the datagram in the queue.
    auto r1 = b.recv_from(MutBytes(buf, sizeof buf)).take_value();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), r1.n), "first");
    EXPECT_TRUE(r1.addr == aa);
    // A buffer shorter than the datagram keeps its front; the rest is gone.
    auto r2 = b.recv_from(MutBytes(buf, 3)).take_value();
    EXPECT_EQ(r2.n, 3u);
    // Of the 7 bytes of "second!" the last 4 are dropped with the datagram. The one-byte receive
    // further down confirms it, since it gets "x" and not a leftover.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "sec");
    // Texts go through the resolver's rules.
    std::string text = orva_test::show<"{}">(ba);
    EXPECT_EQ(a.send_to(Bytes("x", 1), orva::Str(text.data(), text.size())).value(), 1u);
    EXPECT_EQ(b.recv(MutBytes(buf, sizeof buf)).value(), 1u);
  }
}

TEST(UdpSocket, ConnectedSockets) {
  UdpSocket a = bound(orva_test::v6_loopback()), b = bound(orva_test::v6_loopback());
  // Bound but not connected, so the kernel has no peer to report and answers ENOTCONN.
  auto unconnected = a.peer_addr();
  ASSERT_TRUE(unconnected.is_err());
  EXPECT_EQ(orva_test::os_code(unconnected.error()), ENOTCONN);
  // Connecting a datagram socket sends nothing; it only fixes the peer for sending and for
  // filtering what arrives. The two sockets can therefore be connected one after the other,
  // through either of the two calls.
  ASSERT_TRUE(a.connect(b.local_addr().value()).is_ok());
  ASSERT_TRUE(b.connect_addr(a.local_addr().value()).is_ok());
  EXPECT_TRUE(a.peer_addr().value() == b.local_addr().value());
  EXPECT_EQ(a.send(Bytes("ping", 4)).value(), 4u);
  u8 buf[16];
  EXPECT_EQ(b.peek(MutBytes(buf, sizeof buf)).value(), 4u);
  EXPECT_EQ(b.recv(MutBytes(buf, sizeof buf)).value(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "ping");
  // A connected socket ignores datagrams from anyone else.
  UdpSocket c = bound(orva_test::v6_loopback());
  // The send succeeds, because the filtering happens on the receiving side. It has to come before
  // "pong": if the filter failed, b would read these 5 bytes first.
  EXPECT_EQ(c.send_to(Bytes("noise", 5), b.local_addr().value()).value(), 5u);
  EXPECT_EQ(a.send(Bytes("pong", 4)).value(), 4u);
  EXPECT_EQ(b.recv(MutBytes(buf, sizeof buf)).value(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "pong");
  auto clone = b.try_clone().take_value();
  EXPECT_TRUE(clone.local_addr().value() == b.local_addr().value());
}

TEST(UdpSocket, SendToNowhere) {
  UdpSocket a = bound(orva_test::v4_loopback());
  // An array needs at least one element, so the empty list is made by a slice of length 0 over it.
  SocketAddr none[1] = {orva_test::v4_loopback()};
  auto r = a.send_to(Bytes("x", 1), orva::Slice<const SocketAddr>(none, 0));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(err_text(r), "no addresses to send data to");
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(err_text(a.send_to(Bytes("x", 1), "127.0.0.1")), "invalid socket address");
}

TEST(UdpSocket, ReadTimeoutFires) {
  UdpSocket a = bound(orva_test::v4_loopback());
  // Replaces the 20 seconds from bound(). Nobody sends to this socket, so the receive can only
  // time out.
  ASSERT_TRUE(a.set_read_timeout(Duration::from_millis(30)).is_ok());
  u8 buf[4];
  auto r = a.recv_from(MutBytes(buf, 4));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);
}

TEST(UdpSocket, OptionsReachTheKernel) {
  UdpSocket a = bound(orva_test::v4_loopback());
  int fd = a.as_raw_fd();
  // Broadcast is off on a new socket, so starting with true makes the first pass a real change;
  // the second pass shows that it can be taken back.
  for (bool on : {true, false}) {
    ASSERT_TRUE(a.set_broadcast(on).is_ok());
    EXPECT_EQ(raw_int_opt(fd, SOL_SOCKET, SO_BROADCAST), on ? 1 : 0);
    EXPECT_EQ(a.broadcast().value(), on);
    ASSERT_TRUE(a.set_multicast_loop_v4(on).is_ok());
    EXPECT_EQ(raw_int_opt(fd, IPPROTO_IP, IP_MULTICAST_LOOP) != 0, on);
    EXPECT_EQ(a.multicast_loop_v4().value(), on);
  }
  ASSERT_TRUE(a.set_multicast_ttl_v4(9).is_ok());
  EXPECT_EQ(a.multicast_ttl_v4().value(), 9u);
  ASSERT_TRUE(a.set_ttl(42).is_ok());
  EXPECT_EQ(raw_int_opt(fd, IPPROTO_IP, IP_TTL), 42);
  EXPECT_EQ(a.ttl().value(), 42u);
  EXPECT_TRUE(a.take_error().value().is_none());

  UdpSocket b = bound(orva_test::v6_loopback());
  // Loopback of multicast is on by default, so here false comes first to make the first pass a
  // real change.
  for (bool on : {false, true}) {
    ASSERT_TRUE(b.set_multicast_loop_v6(on).is_ok());
    EXPECT_EQ(raw_int_opt(b.as_raw_fd(), IPPROTO_IPV6, IPV6_MULTICAST_LOOP), on ? 1 : 0);
    EXPECT_EQ(b.multicast_loop_v6().value(), on);
  }
  EXPECT_EQ(orva_test::show<"{:?}">(a),
            "UdpSocket { addr: " + orva_test::show<"{}">(a.local_addr().value()) +
                ", fd: " + std::to_string(fd) + " }");
}

// Sends one datagram to a group over the loopback interface and reads it back on a member. Whether
// this works depends on the kernel and its routes, so a refused join, a failed send or a missing
// datagram skips the test, while wrong contents fail it.
TEST(UdpSocket, MulticastLoopbackV4) {
  const orva::net::Ipv4Addr group(239, 255, 77, 1);
  const orva::net::Ipv4Addr lo(127, 0, 0, 1);
  UdpSocket rx = bound(SocketAddr(orva::net::SocketAddrV4(orva::net::Ipv4Addr(0, 0, 0, 0), 0)));
  // Kept short because a datagram that does not arrive leads to a skip, not a failure.
  ASSERT_TRUE(rx.set_read_timeout(Duration::from_millis(500)).is_ok());
  auto join = rx.join_multicast_v4(group, lo);
  if (join.is_err())
    GTEST_SKIP() << "the kernel refuses a multicast group on lo: " << err_text(join);
  UdpSocket tx = bound(orva_test::v4_loopback());
  in_addr ifaddr{};
  ifaddr.s_addr = htonl(0x7F000001);
  ASSERT_EQ(setsockopt(tx.as_raw_fd(), IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr), 0);
  ASSERT_TRUE(tx.set_multicast_loop_v4(true).is_ok());
  // A time-to-live of 0 keeps the datagram on this host whatever the routes.
  ASSERT_TRUE(tx.set_multicast_ttl_v4(0).is_ok());
  // Group datagrams are delivered by port as well, so the destination uses the one the kernel gave
  // to rx.
  SocketAddr dest(orva::net::SocketAddrV4(group, rx.local_addr().value().port()));
  auto sent = tx.send_to(Bytes("group", 5), dest);
  if (sent.is_err()) GTEST_SKIP() << "no multicast route through lo: " << err_text(sent);
  u8 buf[16];
  auto got = rx.recv_from(MutBytes(buf, sizeof buf));
  if (got.is_err()) GTEST_SKIP() << "the kernel did not loop the datagram back: " << err_text(got);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got.value().n), "group");
  EXPECT_TRUE(got.value().addr == tx.local_addr().value());
  // Leaving names the same group and interface as the join; the second attempt finds no membership
  // and has to fail.
  EXPECT_TRUE(rx.leave_multicast_v4(group, lo).is_ok());
  auto twice = rx.leave_multicast_v4(group, lo);
  EXPECT_TRUE(twice.is_err()) << "not a member any more";
}

// Covers joining and leaving only; no datagram is sent, so the address the socket is bound to does
// not matter here.
TEST(UdpSocket, MulticastMembershipV6) {
  // IPv6 membership names the interface by index. 0 means that the lookup failed, and passing it
  // on would let the kernel pick an interface itself.
  unsigned lo = if_nametoindex("lo");
  if (lo == 0) GTEST_SKIP() << "no loopback interface index";
  const orva::net::Ipv6Addr group(0xff02, 0, 0, 0, 0, 0, 0x4f52, 0x5641);
  UdpSocket rx = bound(orva_test::v6_loopback());
  auto join = rx.join_multicast_v6(group, lo);
  if (join.is_err()) GTEST_SKIP() << "the kernel refuses a v6 group on lo: " << err_text(join);
  // A second join of the same group on the same interface is an error and is not counted, so the
  // single leave below is enough to end the membership.
  auto again = rx.join_multicast_v6(group, lo);
  ASSERT_TRUE(again.is_err()) << "already a member";
  EXPECT_EQ(orva_test::os_code(again.error()), EADDRINUSE);
  EXPECT_TRUE(rx.leave_multicast_v6(group, lo).is_ok());
  EXPECT_TRUE(rx.leave_multicast_v6(group, lo).is_err());
}

}  // namespace

// Socket address values: layouts, accessors, the either-family value and
// its construction from an IP address, ordering.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include <orva/net/socket_addr.hpp>

using orva::net::IpAddr;
using orva::net::Ipv4Addr;
using orva::net::Ipv6Addr;
using orva::net::SocketAddr;
using orva::net::SocketAddrV4;
using orva::net::SocketAddrV6;

TEST(SocketAddr, Layouts) {
  // Trivial copyability is what permits the memcpy calls below to inspect these objects as raw
  // bytes.
  static_assert(std::is_standard_layout_v<SocketAddrV4> &&
                std::is_trivially_copyable_v<SocketAddrV4>);
  static_assert(std::is_standard_layout_v<SocketAddrV6> &&
                std::is_trivially_copyable_v<SocketAddrV6>);
  static_assert(std::is_trivially_copyable_v<SocketAddr> && std::is_trivially_copyable_v<IpAddr>);
  // The IPv6 fields lie where the declaration order puts them.
  const SocketAddrV6 a(Ipv6Addr(0x0102, 0x0304, 0x0506, 0x0708, 0x090a, 0x0b0c, 0x0d0e, 0x0f10),
                       0x1122, 0x33445566, 0x778899aa);
  unsigned char raw[sizeof a];
  std::memcpy(raw, &a, sizeof a);
  // Octets are stored in network order: the first segment, 0x0102, becomes bytes 1 and 2, so the
  // sixteen bytes count up from 1.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(raw[i], i + 1);
  orva::u16 port;
  orva::u32 flow, scope;
  // The port follows the 16 octets. The 32-bit fields then start at 20, not 18, and all three are
  // read back in host byte order.
  std::memcpy(&port, raw + 16, 2);
  std::memcpy(&flow, raw + 20, 4);
  std::memcpy(&scope, raw + 24, 4);
  EXPECT_EQ(port, 0x1122);
  EXPECT_EQ(flow, 0x33445566u);
  EXPECT_EQ(scope, 0x778899aau);
  // Either-family values: tag byte first, the value at offset 4.
  const SocketAddr s(a);
  unsigned char raw2[sizeof s];
  std::memcpy(raw2, &s, sizeof s);
  EXPECT_EQ(raw2[0], 1);
  // Fields only: the two bytes after the port are padding.
  EXPECT_EQ(std::memcmp(raw2 + 4, raw, 18), 0);
  EXPECT_EQ(std::memcmp(raw2 + 4 + 20, raw + 20, 8), 0);
  const IpAddr ip(Ipv4Addr(9, 8, 7, 6));
  unsigned char raw3[sizeof ip];
  std::memcpy(raw3, &ip, sizeof ip);
  // Tag 0 is IPv4, against 1 for IPv6 above. The octets need no alignment, so they start right
  // after the tag, at offsets 1 to 4.
  EXPECT_EQ(raw3[0], 0);
  EXPECT_EQ(raw3[1], 9);
  EXPECT_EQ(raw3[4], 6);
}

TEST(SocketAddr, Accessors) {
  SocketAddrV4 a(Ipv4Addr(1, 2, 3, 4), 80);
  a.set_port(81);
  a.set_ip(Ipv4Addr(5, 6, 7, 8));
  EXPECT_EQ(a.port(), 81);
  EXPECT_EQ(a.ip(), Ipv4Addr(5, 6, 7, 8));

  SocketAddrV6 b(Ipv6Addr::LOCALHOST, 1, 2, 3);
  b.set_port(4);
  b.set_flowinfo(5);
  b.set_scope_id(6);
  b.set_ip(Ipv6Addr::UNSPECIFIED);
  EXPECT_EQ(b, SocketAddrV6(Ipv6Addr::UNSPECIFIED, 4, 5, 6));

  SocketAddr s(IpAddr(Ipv4Addr(1, 1, 1, 1)), 53);
  ASSERT_TRUE(s.is_ipv4());
  EXPECT_EQ(s.v4(), SocketAddrV4(Ipv4Addr(1, 1, 1, 1), 53));
  EXPECT_EQ(s.ip(), IpAddr(Ipv4Addr(1, 1, 1, 1)));
  s.set_port(54);
  EXPECT_EQ(s.port(), 54);
  // Switching family keeps the port only.
  s.set_ip(IpAddr(Ipv6Addr::LOCALHOST));
  // An IPv4 value has no flow information or scope to pass on, so both start at zero.
  ASSERT_TRUE(s.is_ipv6());
  EXPECT_EQ(s.v6(), SocketAddrV6(Ipv6Addr::LOCALHOST, 54, 0, 0));
  SocketAddr t(SocketAddrV6(Ipv6Addr::LOCALHOST, 9, 7, 3));
  t.set_ip(IpAddr(Ipv6Addr::UNSPECIFIED));
  EXPECT_EQ(t.v6(), SocketAddrV6(Ipv6Addr::UNSPECIFIED, 9, 7, 3));  // same family: the rest stays
  t.set_port(10);
  EXPECT_EQ(t.v6().port(), 10);
  t.set_ip(IpAddr(Ipv4Addr(2, 2, 2, 2)));
  ASSERT_TRUE(t.is_ipv4());
  // Going the other way, flow information 7 and scope 3 are dropped and port 10 survives.
  EXPECT_EQ(t.v4(), SocketAddrV4(Ipv4Addr(2, 2, 2, 2), 10));
  EXPECT_TRUE(t.as_v6().is_none());
  ASSERT_TRUE(t.as_v4().is_some());
  EXPECT_EQ(SocketAddr::new_(IpAddr(Ipv6Addr::LOCALHOST), 1).tag(), SocketAddr::Tag::V6);
}

TEST(SocketAddr, Ordering) {
  const Ipv4Addr lo(1, 0, 0, 0), hi(2, 0, 0, 0);
  EXPECT_LT(SocketAddrV4(lo, 65535), SocketAddrV4(hi, 0));  // the address first
  EXPECT_LT(SocketAddrV4(lo, 1), SocketAddrV4(lo, 2));
  EXPECT_EQ(SocketAddrV4(lo, 1), SocketAddrV4(lo, 1));
  const Ipv6Addr a = Ipv6Addr::LOCALHOST, b(0, 0, 0, 0, 0, 0, 0, 2);
  // Each of the first four rows makes one field decide, in the order address, port, flow
  // information, scope. In the first three, later fields point the other way: {a, 1, 9, 9} still
  // precedes {a, 2, 0, 0}, so comparing in another order would flip the sign.
  struct Case {
    SocketAddrV6 x, y;
    int want;
  } cases[] = {
      {{a, 9, 9, 9}, {b, 0, 0, 0}, -1}, {{a, 1, 9, 9}, {a, 2, 0, 0}, -1},
      {{a, 1, 1, 9}, {a, 1, 2, 0}, -1}, {{a, 1, 1, 1}, {a, 1, 1, 2}, -1},
      {{a, 1, 1, 1}, {a, 1, 1, 1}, 0},  {{b, 1, 1, 1}, {a, 1, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.x.compare(c.y), c.want);
    // Swapping the operands must negate the result, which also pins compare() to exactly -1, 0 or
    // 1.
    EXPECT_EQ(c.y.compare(c.x), -c.want);
    EXPECT_EQ(c.x < c.y, c.want < 0);
    EXPECT_EQ(c.x == c.y, c.want == 0);
  }
  // The family outranks the contents: the highest IPv4 address with the highest port still sorts
  // before a default IPv6 value.
  EXPECT_LT(SocketAddr(SocketAddrV4(Ipv4Addr::BROADCAST, 65535)), SocketAddr(SocketAddrV6()));
  EXPECT_NE(SocketAddr(SocketAddrV4()), SocketAddr(SocketAddrV6()));
}

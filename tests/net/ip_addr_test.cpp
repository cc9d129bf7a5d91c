// Address values: construction, bit and octet views, classification against
// the special-purpose registries (block edges included), conversions,
// ordering and the bitwise operators.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <orva/net/ip_addr.hpp>

#include "support/render.hpp"

using orva::Str;
using orva::net::IpAddr;
using orva::net::Ipv4Addr;
using orva::net::Ipv6Addr;
using orva::net::Ipv6MulticastScope;
using orva_test::show;

namespace {

// Parses a literal; a bad one is recorded as a failure and replaced by the default address, so the
// remaining rows still run.
Ipv4Addr v4(const char* s) {
  auto r = Ipv4Addr::from_str(Str::from_cstr(s));
  EXPECT_TRUE(r.is_ok()) << s;
  return r.is_ok() ? r.value() : Ipv4Addr();
}
Ipv6Addr v6(const char* s) {
  auto r = Ipv6Addr::from_str(Str::from_cstr(s));
  EXPECT_TRUE(r.is_ok()) << s;
  return r.is_ok() ? r.value() : Ipv6Addr();
}

}  // namespace

TEST(Ipv4Addr, ViewsAndConstants) {
  constexpr Ipv4Addr a(192, 168, 1, 2);
  // The first octet is the most significant byte: 192 is 0xC0, 168 is 0xA8. The static_asserts
  // also require these functions to be usable at compile time.
  static_assert(a.to_bits() == 0xC0A80102);
  static_assert(Ipv4Addr::from_bits(0xC0A80102) == a);
  static_assert(a.octets()[0] == 192 && a.octets()[3] == 2);
  static_assert(Ipv4Addr::from_octets({{192, 168, 1, 2}}) == a);
  // The constants are checked against the parser, not against another constructor.
  EXPECT_EQ(Ipv4Addr::LOCALHOST, v4("127.0.0.1"));
  EXPECT_EQ(Ipv4Addr::UNSPECIFIED, v4("0.0.0.0"));
  EXPECT_EQ(Ipv4Addr::BROADCAST, v4("255.255.255.255"));
}

TEST(Ipv4Addr, Classification) {
  // Columns: unspecified loopback private link_local shared benchmarking
  // reserved multicast broadcast documentation global.
  struct Case {
    const char* a;
    // One character per column in the order above: a letter where the predicate holds, a dot where
    // it does not.
    const char* flags;
  } cases[] = {
      {"0.0.0.0", "U.........."},         {"0.1.2.3", "..........."},
      {"1.1.1.1", "..........G"},         {"8.8.8.8", "..........G"},
      {"9.255.255.255", "..........G"},   {"10.0.0.0", "..P........"},
      {"10.255.255.255", "..P........"},  {"11.0.0.0", "..........G"},
      {"100.63.255.255", "..........G"},  {"100.64.0.0", "....S......"},
      {"100.127.255.255", "....S......"}, {"100.128.0.0", "..........G"},
      {"127.0.0.1", ".L........."},       {"127.255.255.255", ".L........."},
      {"128.0.0.0", "..........G"},       {"169.253.255.255", "..........G"},
      {"169.254.0.0", "...K......."},     {"169.254.255.255", "...K......."},
      {"169.255.0.0", "..........G"},     {"172.15.255.255", "..........G"},
      {"172.16.0.0", "..P........"},      {"172.31.255.255", "..P........"},
      {"172.32.0.0", "..........G"},      {"192.0.0.0", "..........."},
      {"192.0.0.8", "..........."},       {"192.0.0.9", "..........G"},
      {"192.0.0.10", "..........G"},      {"192.0.0.11", "..........."},
      {"192.0.1.0", "..........G"},       {"192.0.2.0", ".........D."},
      {"192.0.2.255", ".........D."},     {"192.0.3.0", "..........G"},
      {"192.167.255.255", "..........G"}, {"192.168.0.0", "..P........"},
      {"192.168.255.255", "..P........"}, {"198.17.255.255", "..........G"},
      {"198.18.0.0", ".....B....."},      {"198.19.255.255", ".....B....."},
      {"198.20.0.0", "..........G"},      {"198.51.100.7", ".........D."},
      {"198.51.101.0", "..........G"},    {"203.0.113.9", ".........D."},
      {"203.0.114.0", "..........G"},     {"223.255.255.255", "..........G"},
      {"224.0.0.0", ".......M..G"},       {"239.255.255.255", ".......M..G"},
      {"240.0.0.0", "......R...."},       {"255.255.255.254", "......R...."},
      {"255.255.255.255", "........X.."},
  };
  for (const Case& c : cases) {
    const Ipv4Addr a = v4(c.a);
    std::string got = "...........";
    if (a.is_unspecified()) got[0] = 'U';
    if (a.is_loopback()) got[1] = 'L';
    if (a.is_private()) got[2] = 'P';
    if (a.is_link_local()) got[3] = 'K';
    if (a.is_shared()) got[4] = 'S';
    if (a.is_benchmarking()) got[5] = 'B';
    if (a.is_reserved()) got[6] = 'R';
    if (a.is_multicast()) got[7] = 'M';
    if (a.is_broadcast()) got[8] = 'X';
    if (a.is_documentation()) got[9] = 'D';
    if (a.is_global()) got[10] = 'G';
    // Comparing the whole string also catches a predicate that holds where it should not.
    EXPECT_EQ(got, c.flags) << c.a;
    // The variant must give the same answers as the address it wraps.
    const IpAddr ip(a);
    EXPECT_EQ(ip.is_unspecified(), a.is_unspecified());
    EXPECT_EQ(ip.is_loopback(), a.is_loopback());
    EXPECT_EQ(ip.is_global(), a.is_global());
    EXPECT_EQ(ip.is_multicast(), a.is_multicast());
    EXPECT_EQ(ip.is_documentation(), a.is_documentation());
    EXPECT_EQ(ip.is_benchmarking(), a.is_benchmarking());
  }
}

TEST(Ipv6Addr, ViewsAndConstants) {
  constexpr Ipv6Addr a(0x2001, 0xdb8, 0, 0, 0, 0, 0xabcd, 0x1234);
  static_assert(a.segments()[0] == 0x2001 && a.segments()[7] == 0x1234);
  static_assert(a.octets()[0] == 0x20 && a.octets()[1] == 0x01 && a.octets()[15] == 0x34);
  // C++ has no 128-bit literals, so the high half is shifted into place. The low half holds groups
  // 0, 0, abcd and 1234.
  static_assert(a.to_bits() == ((orva::u128{0x20010db800000000} << 64) | 0xabcd1234));
  static_assert(Ipv6Addr::from_bits(a.to_bits()) == a);
  static_assert(Ipv6Addr::from_segments(a.segments()) == a);
  static_assert(Ipv6Addr::from_octets(a.octets()) == a);
  EXPECT_EQ(Ipv6Addr::LOCALHOST, v6("::1"));
  EXPECT_EQ(Ipv6Addr::UNSPECIFIED, v6("::"));
}

TEST(Ipv6Addr, Classification) {
  // Columns: unspecified loopback unique_local link_local multicast
  // documentation benchmarking ipv4_mapped unicast_global global.
  struct Case {
    const char* a;
    // Same scheme as the IPv4 table, with ten columns.
    const char* flags;
  } cases[] = {
      {"::", "U........."},
      {"::1", ".L........"},
      {"::2", "........NG"},  // the deprecated compatible block is not special
      {"::ffff:1.2.3.4", ".......4N."},
      {"::fffe:1.2.3.4", "........NG"},
      {"64:ff9b::1.2.3.4", "........NG"},
      {"64:ff9b:1::1", "........N."},
      {"100::", "........N."},
      {"100::1:0:0:0", "........N."},
      {"100:0:0:1::", "........NG"},
      {"2001::", "........N."},
      {"2001:1::1", "........NG"},
      {"2001:1::2", "........NG"},
      {"2001:1::3", "........N."},
      {"2001:2::", "......B..."},
      {"2001:2:1::", "........N."},
      {"2001:3::", "........NG"},
      {"2001:4:112::", "........NG"},
      {"2001:4:113::", "........N."},
      {"2001:1f::", "........N."},
      {"2001:20::", "........NG"},
      {"2001:3f::", "........NG"},
      {"2001:40::", "........N."},
      {"2001:1ff::", "........N."},
      {"2001:200::", "........NG"},
      {"2001:db8::1", ".....D...."},
      {"2001:db9::1", "........NG"},
      {"2002::1", "........N."},
      {"2606:4700::1111", "........NG"},
      {"3fff::", ".....D...."},
      {"3fff:fff::", ".....D...."},
      {"3fff:1000::", "........NG"},
      {"5f00::1", "........N."},
      {"fbff::", "........NG"},
      {"fc00::", "..Q......."},
      {"fdff:ffff::", "..Q......."},
      {"fe00::", "........NG"},
      {"fe80::1", "...K......"},
      {"febf:ffff::", "...K......"},
      {"fec0::", "........NG"},
      {"ff02::1", "....M....G"},
      {"ff0e::1", "....M....G"},
  };
  // N and G are separate answers: 2002::1 is unicast global by its form but not globally
  // reachable, and ff02::1 is global without being unicast. Several rows mark prefix edges:
  // 100::1:0:0:0 is still inside 100::/64 while 100:0:0:1:: is past it, and 3fff:fff:: is the last
  // group pair inside 3fff::/20. 2001:1ff:: and 2001:200:: lie on either side of the end of
  // 2001::/23, within which rows such as 2001:3:: and 2001:20:: are global exceptions.
  for (const Case& c : cases) {
    const Ipv6Addr a = v6(c.a);
    std::string got = "..........";
    if (a.is_unspecified()) got[0] = 'U';
    if (a.is_loopback()) got[1] = 'L';
    if (a.is_unique_local()) got[2] = 'Q';
    if (a.is_unicast_link_local()) got[3] = 'K';
    if (a.is_multicast()) got[4] = 'M';
    if (a.is_documentation()) got[5] = 'D';
    if (a.is_benchmarking()) got[6] = 'B';
    if (a.is_ipv4_mapped()) got[7] = '4';
    if (a.is_unicast_global()) got[8] = 'N';
    if (a.is_global()) got[9] = 'G';
    EXPECT_EQ(got, c.flags) << c.a;
    // Every address is one or the other, with no third state.
    EXPECT_EQ(a.is_unicast(), !a.is_multicast()) << c.a;
    const IpAddr ip(a);
    EXPECT_EQ(ip.is_unspecified(), a.is_unspecified());
    EXPECT_EQ(ip.is_loopback(), a.is_loopback());
    EXPECT_EQ(ip.is_global(), a.is_global());
    EXPECT_EQ(ip.is_multicast(), a.is_multicast());
    EXPECT_EQ(ip.is_documentation(), a.is_documentation());
    EXPECT_EQ(ip.is_benchmarking(), a.is_benchmarking());
  }
}

TEST(Ipv6Addr, MulticastScope) {
  struct Case {
    const char* a;
    int scope;  // -1: none
  } cases[] = {
      {"ff01::1", 1}, {"ff02::1", 2},  {"ff03::1", 3},  {"ff04::1", 4},  {"ff05::1", 5},
      {"ff08::1", 8}, {"ff0e::1", 14}, {"ff00::1", -1}, {"ff06::1", -1}, {"ff0f::1", -1},
      {"ff12::1", 2}, {"fe02::1", -1}, {"::1", -1},
  };
  for (const Case& c : cases) {
    // The scope is the low four bits of the second octet. The four bits above it are flags and do
    // not count, so ff12::1 has scope 2 like ff02::1. Values without a named scope, such as 0, 6
    // and 15, give none, and so does fe02::1, which is not multicast.
    auto s = v6(c.a).multicast_scope();
    if (c.scope < 0) {
      EXPECT_TRUE(s.is_none()) << c.a;
    } else {
      // Fatal, because the next line dereferences the option.
      ASSERT_TRUE(s.is_some()) << c.a;
      EXPECT_EQ(static_cast<int>(*s), c.scope) << c.a;
    }
  }
  EXPECT_EQ(v6("ff0e::").multicast_scope(),
            orva::Option<Ipv6MulticastScope>(Ipv6MulticastScope::Global));
}

TEST(IpConversions, BetweenFamilies) {
  const Ipv4Addr a(1, 2, 3, 4);
  // Mapped puts ffff in the sixth group ahead of the IPv4 bits; compatible leaves the first six
  // groups zero.
  EXPECT_EQ(a.to_ipv6_mapped(), v6("::ffff:1.2.3.4"));
  EXPECT_EQ(a.to_ipv6_compatible(), v6("::1.2.3.4"));
  EXPECT_TRUE(a.to_ipv6_mapped().is_ipv4_mapped());
  EXPECT_FALSE(a.to_ipv6_compatible().is_ipv4_mapped());

  struct Case {
    const char* a;
    const char* mapped;  // to_ipv4_mapped, "" for none
    const char* any;     // to_ipv4, "" for none
  } cases[] = {
      {"::ffff:1.2.3.4", "1.2.3.4", "1.2.3.4"},
      {"::ffff:0.0.0.0", "0.0.0.0", "0.0.0.0"},
      {"::1.2.3.4", "", "1.2.3.4"},
      {"::1", "", "0.0.0.1"},
      {"::", "", "0.0.0.0"},
      {"::fffe:1.2.3.4", "", ""},
      {"1::ffff:1.2.3.4", "", ""},
      {"0:0:0:0:1:ffff:1.2.3.4", "", ""},
      {"fe80::1", "", ""},
  };
  for (const Case& c : cases) {
    const Ipv6Addr x = v6(c.a);
    auto m = x.to_ipv4_mapped();
    auto y = x.to_ipv4();
    // None is shown as an empty string to match the table's marker.
    EXPECT_EQ(m.is_some() ? show<"{}">(*m) : "", c.mapped) << c.a;
    EXPECT_EQ(y.is_some() ? show<"{}">(*y) : "", c.any) << c.a;
    const IpAddr canon = x.to_canonical();
    EXPECT_EQ(canon.is_ipv4(), *c.mapped != 0) << c.a;
    EXPECT_EQ(show<"{}">(canon), *c.mapped ? std::string(c.mapped) : show<"{}">(x)) << c.a;
    EXPECT_EQ(IpAddr(x).to_canonical(), canon);
  }
  // An IPv4 address is already canonical.
  EXPECT_EQ(IpAddr(a).to_canonical(), IpAddr(a));
}

TEST(IpAddr, VariantAccess) {
  const IpAddr a(Ipv4Addr(1, 2, 3, 4));
  const IpAddr b(Ipv6Addr::LOCALHOST);
  EXPECT_TRUE(a.is_ipv4());
  EXPECT_FALSE(a.is_ipv6());
  EXPECT_EQ(a.tag(), IpAddr::Tag::V4);
  EXPECT_EQ(b.tag(), IpAddr::Tag::V6);
  // Must hold before the option is dereferenced below.
  ASSERT_TRUE(a.as_v4().is_some());
  EXPECT_TRUE(a.as_v6().is_none());
  EXPECT_EQ(*a.as_v4(), Ipv4Addr(1, 2, 3, 4));
  ASSERT_TRUE(b.as_v6().is_some());
  EXPECT_TRUE(b.as_v4().is_none());
  EXPECT_TRUE(a == Ipv4Addr(1, 2, 3, 4));
  // Comparing with a bare address of the other family is simply false.
  EXPECT_FALSE(a == Ipv6Addr::LOCALHOST);
  EXPECT_TRUE(b == Ipv6Addr::LOCALHOST);
  EXPECT_FALSE(b == Ipv4Addr(0, 0, 0, 1));
  // The same bits in the two families are different addresses.
  EXPECT_NE(IpAddr(Ipv4Addr::UNSPECIFIED), IpAddr(Ipv6Addr::UNSPECIFIED));
}

TEST(IpOrdering, IsThatOfTheOctetsAndFamilies) {
  std::mt19937_64 rng(7);
  std::vector<orva::u32> bits;
  // Even entries keep two low bits of octets 0, 1 and 3 and all of octet 2; odd entries keep
  // everything. Neighbouring entries therefore pair small octets with full-range ones.
  for (int i = 0; i < 2000; ++i)
    bits.push_back(static_cast<orva::u32>(rng()) & (i % 2 ? 0xFFFFFFFF : 0x0303FF03));
  for (size_t i = 1; i < bits.size(); ++i) {
    const Ipv4Addr x = Ipv4Addr::from_bits(bits[i - 1]), y = Ipv4Addr::from_bits(bits[i]);
    const orva::u32 p = bits[i - 1], q = bits[i];
    // The first octet is the most significant byte, so comparing octets in order must agree with
    // comparing the integers.
    EXPECT_EQ(x < y, p < q);
    EXPECT_EQ(x <= y, p <= q);
    EXPECT_EQ(x > y, p > q);
    EXPECT_EQ(x >= y, p >= q);
    EXPECT_EQ(x == y, p == q);
    EXPECT_EQ(x != y, p != q);
  }
  for (int i = 0; i < 2000; ++i) {
    // On even rounds both values use a mask that leaves 18 varying bits, so equal leading octets
    // are far more frequent than with 128 random bits. C++ does not fix the order of the two rng()
    // calls, which does no harm: the expected results are computed from `p` and `q` themselves.
    const orva::u128 p = (orva::u128{rng()} << 64 | rng()) &
                         (i % 2 ? ~orva::u128{0} : orva::u128{0xFF00FF} << 100 | 3);
    const orva::u128 q = (orva::u128{rng()} << 64 | rng()) &
                         (i % 2 ? ~orva::u128{0} : orva::u128{0xFF00FF} << 100 | 3);
    const Ipv6Addr x = Ipv6Addr::from_bits(p), y = Ipv6Addr::from_bits(q);
    EXPECT_EQ(x < y, p < q);
    EXPECT_EQ(x == y, p == q);
    // The result is exactly -1, 0 or 1, not just a number of the right sign.
    EXPECT_EQ(x.compare(y), p < q ? -1 : p > q ? 1 : 0);
    EXPECT_EQ(x.compare(x), 0);
  }
  // Every IPv4 address before every IPv6 address.
  EXPECT_LT(IpAddr(Ipv4Addr::BROADCAST), IpAddr(Ipv6Addr::UNSPECIFIED));
  // Both are all zero bits, so the family alone decides.
  EXPECT_GT(IpAddr(Ipv6Addr::UNSPECIFIED), IpAddr(Ipv4Addr::UNSPECIFIED));
  EXPECT_LT(IpAddr(Ipv4Addr(1, 2, 3, 4)), IpAddr(Ipv4Addr(1, 2, 3, 5)));
  EXPECT_LT(IpAddr(v6("::1")), IpAddr(v6("::2")));
}

TEST(IpBitwise, OctetByOctet) {
  Ipv4Addr a(192, 168, 77, 13);
  // 77 & 240 is 64 and 13 & 0 is 0; the two 255 octets pass through unchanged.
  a &= Ipv4Addr(255, 255, 240, 0);
  EXPECT_EQ(a, Ipv4Addr(192, 168, 64, 0));
  // 64 | 15 is 79 and 0 | 255 is 255.
  a |= Ipv4Addr(0, 0, 15, 255);
  EXPECT_EQ(a, Ipv4Addr(192, 168, 79, 255));
  EXPECT_EQ(Ipv4Addr(10, 1, 2, 3) & Ipv4Addr(255, 0, 0, 0), Ipv4Addr(10, 0, 0, 0));
  EXPECT_EQ(Ipv4Addr(10, 0, 0, 0) | Ipv4Addr(0, 0, 0, 7), Ipv4Addr(10, 0, 0, 7));
  EXPECT_EQ(~Ipv4Addr(255, 255, 255, 0), Ipv4Addr(0, 0, 0, 255));

  std::mt19937_64 rng(9);
  for (int i = 0; i < 1000; ++i) {
    const orva::u128 p = orva::u128{rng()} << 64 | rng();
    const orva::u128 q = orva::u128{rng()} << 64 | rng();
    Ipv6Addr x = Ipv6Addr::from_bits(p);
    x &= Ipv6Addr::from_bits(q);
    EXPECT_EQ(x.to_bits(), p & q);
    // The compound operators change `x` in place, so it is reset to `p` before the next one.
    x = Ipv6Addr::from_bits(p);
    x |= Ipv6Addr::from_bits(q);
    EXPECT_EQ(x.to_bits(), p | q);
    // The binary forms must agree with the compound ones and with plain integer arithmetic.
    EXPECT_EQ((Ipv6Addr::from_bits(p) & Ipv6Addr::from_bits(q)).to_bits(), p & q);
    EXPECT_EQ((Ipv6Addr::from_bits(p) | Ipv6Addr::from_bits(q)).to_bits(), p | q);
    EXPECT_EQ((~Ipv6Addr::from_bits(p)).to_bits(), ~p);
  }
  // The mask keeps three groups, 48 bits, and clears 5678 and the final 1.
  EXPECT_EQ(v6("2001:db8:1234:5678::1") & v6("ffff:ffff:ffff::"), v6("2001:db8:1234::"));
}

// Text forms of the address values: inet_ntop as the oracle where its rules
// match ours, tables where they differ (IPv4-compatible addresses), padding
// applied to the whole text, Debug equal to Display, sink failures.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include <orva/net/ip_addr.hpp>
#include <orva/net/socket_addr.hpp>

#include "support/sink.hpp"
#include "support/render.hpp"

using orva::Str;
using orva::net::IpAddr;
using orva::net::Ipv4Addr;
using orva::net::Ipv6Addr;
using orva::net::SocketAddr;
using orva::net::SocketAddrV4;
using orva::net::SocketAddrV6;
using orva_test::show;

namespace {

// Parses a literal for the tables. A bad literal is recorded as a failure and yields the default
// address, because a fatal ASSERT cannot be used in a function that returns a value.
Ipv6Addr v6(const char* s) {
  auto r = Ipv6Addr::from_str(Str::from_cstr(s));
  EXPECT_TRUE(r.is_ok()) << s;
  return r.is_ok() ? r.value() : Ipv6Addr();
}

// The oracle's text for the same octets. INET6_ADDRSTRLEN counts the terminating null, so the
// longest form fits.
std::string ntop6(const Ipv6Addr& a) {
  char buf[INET6_ADDRSTRLEN];
  auto o = a.octets();
  EXPECT_NE(inet_ntop(AF_INET6, o.v, buf, sizeof buf), nullptr);
  return buf;
}

// glibc writes ::a.b.c.d when the first six groups are zero (other than
// :: and ::1-like values whose zero run is longer); we never do.
bool glibc_uses_compatible_form(const Ipv6Addr& a) {
  auto s = a.segments();
  for (int i = 0; i < 6; ++i)
    if (s[i] != 0) return false;
  // ::1 has a zero seventh group and stays in plain form, while ::1:0 has 1 there and glibc writes
  // ::0.1.0.0.
  return s[6] != 0;
}

// Random groups weighted towards zero. Uniform 16-bit groups would be zero about once in 65536, so
// runs to compress would hardly occur.
Ipv6Addr random_v6(std::mt19937_64& rng) {
  orva::net::ip_addr::Array<orva::u16, 8> g{};
  const int mode = static_cast<int>(rng() % 8);
  for (int i = 0; i < 8; ++i) {
    const int k = static_cast<int>(rng() % 3);
    // About a third zero, a third below 0x20 for short hex groups, and a third over the full
    // range.
    g[i] = k == 0   ? 0
           : k == 1 ? static_cast<orva::u16>(rng() % 0x20)
                    : static_cast<orva::u16>(rng());
  }
  if (mode == 0) {  // IPv4-mapped
    // Five zero groups and then ffff mark a mapped address; the last two groups stay random and
    // become the dotted tail.
    for (int i = 0; i < 5; ++i) g[i] = 0;
    g[5] = 0xFFFF;
  }
  return Ipv6Addr::from_segments(g);
}

}  // namespace

TEST(Ipv4Display, MatchesInetNtop) {
  // A fixed seed repeats the same addresses on every run.
  std::mt19937_64 rng(44);
  for (int n = 0; n < 100000; ++n) {
    orva::u32 bits = static_cast<orva::u32>(rng());
    // Limits each octet to 0..15, so one- and two-digit octets are common.
    if (n % 3 == 0) bits &= 0x0F0F0F0F;  // short octets too
    const Ipv4Addr a = Ipv4Addr::from_bits(bits);
    char want[INET_ADDRSTRLEN];
    auto o = a.octets();
    ASSERT_NE(inet_ntop(AF_INET, o.v, want, sizeof want), nullptr);
    const std::string got = show<"{}">(a);
    ASSERT_EQ(got, want);
    ASSERT_EQ(show<"{:?}">(a), want);
    // The text must also parse back to the value it came from.
    auto back = Ipv4Addr::from_str(Str(got.data(), got.size()));
    ASSERT_TRUE(back.is_ok());
    ASSERT_EQ(back.value(), a);
  }
  EXPECT_EQ(show<"{}">(Ipv4Addr::BROADCAST), "255.255.255.255");
  EXPECT_EQ(show<"{}">(Ipv4Addr::UNSPECIFIED), "0.0.0.0");
}

TEST(Ipv6Display, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0:0:0:0:0:0:0:0", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
      {"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7:0"},
      {"0:1:2:3:4:5:6:7", "0:1:2:3:4:5:6:7"},
      {"1:2:3:4:5:6:0:0", "1:2:3:4:5:6::"},
      {"0:0:1:0:0:0:0:1", "0:0:1::1"},
      {"ABCD:EF01:0203:0:0:0:0:0000", "abcd:ef01:203::"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
      {"::ffff:0:0", "::ffff:0.0.0.0"},
      {"::ffff:ffff:ffff", "::ffff:255.255.255.255"},
      {"fe80::1", "fe80::1"},
      {"2001:db8::ff00:42:8329", "2001:db8::ff00:42:8329"},
  };
  // The rows fix the compression rule: the longest run of zero groups becomes "::", the first one
  // wins a tie (1:0:0:2:0:0:3:4 gives 1::2:0:0:3:4), and a single zero group is written out. Hex
  // is lower case without leading zeros.
  for (const Case& c : cases) {
    EXPECT_EQ(show<"{}">(v6(c.in)), c.out) << c.in;
    EXPECT_EQ(show<"{:?}">(v6(c.in)), c.out) << c.in;
  }
}

// Where glibc differs: it prints IPv4-compatible addresses with a dotted
// tail; we print ordinary groups.
TEST(Ipv6Display, IpvFourCompatibleAddressesAreOrdinaryGroups) {
  struct Case {
    const char* in;
    const char* ours;
    const char* glibc;
  } cases[] = {
      {"::1.2.3.4", "::102:304", "::1.2.3.4"},
      {"::0.1.0.2", "::1:2", "::0.1.0.2"},
      {"::255.255.255.255", "::ffff:ffff", "::255.255.255.255"},
      {"::1:0", "::1:0", "::0.1.0.0"},
  };
  for (const Case& c : cases) {
    // Octets pair up into groups: 1.2 is 0x0102 and 3.4 is 0x0304, giving ::102:304.
    EXPECT_EQ(show<"{}">(v6(c.in)), c.ours) << c.in;
    EXPECT_EQ(ntop6(v6(c.in)), c.glibc) << c.in;
  }
}

TEST(Ipv6Display, MatchesInetNtopAndReparses) {
  std::mt19937_64 rng(66);
  int compressed = 0;
  for (int n = 0; n < 200000; ++n) {
    const Ipv6Addr a = random_v6(rng);
    const std::string got = show<"{}">(a);
    // Only the comparison with glibc is skipped for these addresses; the parsing checks below
    // still run on them.
    if (!glibc_uses_compatible_form(a)) {
      ASSERT_EQ(got, ntop6(a));
    }
    compressed += got.find("::") != std::string::npos;
    auto back = Ipv6Addr::from_str(Str(got.data(), got.size()));
    ASSERT_TRUE(back.is_ok()) << got;
    ASSERT_EQ(back.value(), a) << got;
    unsigned char o[16];
    // A second, independent parser must read the same 16 octets, so a mistake shared by our
    // formatter and our parser would still show.
    ASSERT_EQ(inet_pton(AF_INET6, got.c_str(), o), 1) << got;
    ASSERT_EQ(std::memcmp(o, a.octets().v, 16), 0) << got;
  }
  // Guards the generator: more than a tenth of the samples must contain "::", or the comparison
  // would say little about compression.
  EXPECT_GT(compressed, 20000);
}

TEST(IpAddrDisplay, WritesTheVariant) {
  EXPECT_EQ(show<"{}">(IpAddr(Ipv4Addr(10, 0, 0, 1))), "10.0.0.1");
  EXPECT_EQ(show<"{}">(IpAddr(Ipv6Addr::LOCALHOST)), "::1");
  EXPECT_EQ(show<"{:?}">(IpAddr(Ipv6Addr::LOCALHOST)), "::1");
  // Width and fill pass through the variant to the address text: three characters plus two spaces.
  EXPECT_EQ(show<"{:>5}">(IpAddr(Ipv6Addr::LOCALHOST)), "  ::1");
  EXPECT_EQ(show<"{:-<9}">(IpAddr(Ipv4Addr(1, 2, 3, 4))), "1.2.3.4--");
}

TEST(SocketAddrDisplay, Forms) {
  struct Case {
    SocketAddr a;
    const char* text;
  } cases[] = {
      {SocketAddrV4(Ipv4Addr(1, 2, 3, 4), 80), "1.2.3.4:80"},
      {SocketAddrV4(Ipv4Addr::BROADCAST, 65535), "255.255.255.255:65535"},
      {SocketAddrV4(Ipv4Addr::UNSPECIFIED, 0), "0.0.0.0:0"},
      {SocketAddrV6(Ipv6Addr::LOCALHOST, 8080, 0, 0), "[::1]:8080"},
      {SocketAddrV6(Ipv6Addr(0xfe80, 0, 0, 0, 0, 0, 0, 1), 22, 0, 2), "[fe80::1%2]:22"},
      {SocketAddrV6(Ipv6Addr(0xfe80, 0, 0, 0, 0, 0, 0, 1), 22, 0xABCDE, 0), "[fe80::1]:22"},
      {SocketAddrV6(Ipv6Addr(0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff), 65535,
                    7, 4294967295u),
       "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295]:65535"},
      {SocketAddrV6(v6("::ffff:1.2.3.4"), 1, 0, 0), "[::ffff:1.2.3.4]:1"},
  };
  // The scope id follows "%" when it is not zero, as in %2; the flow info is left out, so 0xABCDE
  // with scope 0 prints as plain [fe80::1]:22.
  for (const Case& c : cases) {
    EXPECT_EQ(show<"{}">(c.a), c.text);
    EXPECT_EQ(show<"{:?}">(c.a), c.text);
    // The variant and the address it holds must give the same text; the branch picks the accessor
    // that matches the family.
    if (c.a.is_ipv4()) {
      EXPECT_EQ(show<"{}">(c.a.v4()), c.text);
      EXPECT_EQ(show<"{:?}">(c.a.v4()), c.text);
    } else {
      EXPECT_EQ(show<"{}">(c.a.v6()), c.text);
      EXPECT_EQ(show<"{:?}">(c.a.v6()), c.text);
    }
  }
}

// The longest text of each type fills its padding buffer exactly; the
// padded path must carry it whole.
TEST(AddressDisplay, LongestTextsThroughThePaddedPath) {
  const Ipv6Addr full(0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xfffe);
  const std::string v6text = "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe";
  // Eight groups of four digits and seven colons.
  ASSERT_EQ(v6text.size(), 39u);
  // A width of 1 adds no fill but still selects the padded path.
  EXPECT_EQ(show<"{:1}">(full), v6text);
  EXPECT_EQ(show<"{:>40}">(full), " " + v6text);
  const SocketAddrV6 sv6(full, 65535, 0, 4294967295u);
  const std::string sv6text = "[" + v6text + "%4294967295]:65535";
  // 39 for the address, 2 brackets, "%" with 10 digits, and ":" with 5 digits.
  ASSERT_EQ(sv6text.size(), 58u);
  EXPECT_EQ(show<"{:1}">(sv6), sv6text);
  EXPECT_EQ(show<"{:^60}">(sv6), " " + sv6text + " ");
  const SocketAddrV4 sv4(Ipv4Addr::BROADCAST, 65535);
  EXPECT_EQ(show<"{:>22}">(sv4), " 255.255.255.255:65535");
  EXPECT_EQ(show<"{:>16}">(Ipv4Addr::BROADCAST), " 255.255.255.255");
  // A precision above the 58 characters cuts nothing.
  EXPECT_EQ(show<"{:.60}">(sv6), sv6text);
}

TEST(AddressDisplay, PaddingAppliesToTheWholeText) {
  const Ipv6Addr a = v6("2001:db8::1");
  // Right-aligned in 45 columns: the compressed text, padded once.
  EXPECT_EQ(show<"{:>45}">(a), std::string(45 - 11, ' ') + "2001:db8::1");
  EXPECT_EQ(show<"{:45}">(a), "2001:db8::1" + std::string(45 - 11, ' '));
  // 15 columns less 11 characters leaves four fills, two on each side.
  EXPECT_EQ(show<"{:*^15}">(a), "**2001:db8::1**");
  EXPECT_EQ(show<"{:.4}">(a), "2001");
  // Precision cuts first, then the width pads what is left: "2001" with four spaces.
  EXPECT_EQ(show<"{:>8.4}">(a), "    2001");
  EXPECT_EQ(show<"{:.0}">(a), "");
  // A width shorter than the text never cuts it.
  EXPECT_EQ(show<"{:3}">(a), "2001:db8::1");
  // The fill is two bytes in UTF-8 but counts as one column, so 12 - 7 gives five of them.
  EXPECT_EQ(show<"{:\u00e9>12}">(Ipv4Addr(1, 2, 3, 4)), "\u00e9\u00e9\u00e9\u00e9\u00e91.2.3.4");
  EXPECT_EQ(show<"{:>12?}">(Ipv4Addr(1, 2, 3, 4)), "     1.2.3.4");
  // Three columns to spare when centred: the odd one goes to the right.
  EXPECT_EQ(show<"{:^12}">(SocketAddrV4(Ipv4Addr(1, 2, 3, 4), 5)), " 1.2.3.4:5  ");
  EXPECT_EQ(show<"{:<14}|">(SocketAddrV6(Ipv6Addr::LOCALHOST, 5, 0, 0)), "[::1]:5       |");
  // The width is taken from argument 1, here 9.
  EXPECT_EQ(show<"{:>1$}">(Ipv4Addr(1, 2, 3, 4), 9), "  1.2.3.4");
  // The sign, alternate and zero flags mean nothing to addresses.
  EXPECT_EQ(show<"{:+#08}">(Ipv4Addr(1, 2, 3, 4)), "1.2.3.4 ");
}

// The unpadded text reaches the sink as one write; a refusing sink's error
// is returned.
TEST(AddressDisplay, SinkFailuresPropagate) {
  // Calls the Display function directly with hand-built options and returns its success with the
  // text that reached the sink. A `fail_at` of -1 lets the write through and 0 refuses the first
  // one.
  auto run = [](auto&& value, orva::u32 flags, orva::u16 width, int fail_at) {
    orva_test::StringSink s;
    s.fail_at = fail_at;
    orva::fmt::Formatter f(orva::fmt::Write::of(s), orva::fmt::FormattingOptions{flags, width, 0});
    using T = std::remove_cvref_t<decltype(value)>;
    // `value` binds as a reference, so the reference and const are stripped to name the type that
    // Display is specialized for.
    const bool ok = orva::fmt::Display<T>::fmt(value, f).is_ok();
    return std::make_pair(ok, s.out);
  };
  const orva::u32 plain = orva::fmt::FormattingOptions::DEFAULT_FLAGS;
  const orva::u32 width = plain | orva::fmt::FormattingOptions::WIDTH_GIVEN;
  EXPECT_EQ(run(Ipv4Addr(1, 2, 3, 4), plain, 0, -1), std::make_pair(true, std::string("1.2.3.4")));
  EXPECT_EQ(run(Ipv4Addr(1, 2, 3, 4), plain, 0, 0), std::make_pair(false, std::string()));
  EXPECT_EQ(run(Ipv6Addr::LOCALHOST, plain, 0, 0), std::make_pair(false, std::string()));
  EXPECT_EQ(run(SocketAddrV6(Ipv6Addr::LOCALHOST, 1, 0, 0), plain, 0, 0),
            std::make_pair(false, std::string()));
  // Padded: the text with its fill, refused as a whole.
  EXPECT_EQ(run(Ipv4Addr(1, 2, 3, 4), width, 9, -1),
            std::make_pair(true, std::string("1.2.3.4  ")));
  // The empty output shows that neither the text nor its two fill characters got through.
  EXPECT_EQ(run(Ipv4Addr(1, 2, 3, 4), width, 9, 0), std::make_pair(false, std::string()));
  EXPECT_EQ(run(SocketAddrV4(Ipv4Addr(1, 2, 3, 4), 5), width, 9, 0),
            std::make_pair(false, std::string()));
}

// Address parsing through the exported entry points: tables of accepted and
// refused texts, every error kind with its text, and glibc's inet_pton as the
// oracle over generated and mutated inputs.
#include <arpa/inet.h>
#include <sys/mman.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include <orva/net/ip_addr.hpp>
#include <orva/net/parser.hpp>
#include <orva/net/socket_addr.hpp>

#include "support/render.hpp"

using orva::Str;
using orva::net::AddrKind;
using orva::net::AddrParseError;
using orva::net::IpAddr;
using orva::net::Ipv4Addr;
using orva::net::Ipv6Addr;
using orva::net::SocketAddr;
using orva::net::SocketAddrV4;
using orva::net::SocketAddrV6;

namespace {

// Passes pointer and length, so no terminator is searched for. The round-trip test hands it a
// temporary string, which lives until the end of the full expression and therefore through the
// parse.
Str S(const std::string& s) { return Str(s.data(), s.size()); }

// Writes all eight groups in lower-case hex without padding or "::", so expected strings do not
// depend on the library's own printer. The longest result is 8 * 4 digits plus 7 colons, 39
// characters and a terminator, well inside the buffer.
std::string segs(const Ipv6Addr& a) {
  char b[64];
  auto s = a.segments();
  std::snprintf(b, sizeof b, "%x:%x:%x:%x:%x:%x:%x:%x", s[0], s[1], s[2], s[3], s[4], s[5], s[6],
                s[7]);
  return b;
}

}  // namespace

TEST(Ipv4Parse, AcceptedAndRefused) {
  struct Case {
    const char* text;
    bool ok;
    orva::u32 bits;
  } cases[] = {
      {"192.168.0.1", true, 0xC0A80001},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"1.2.3.4", true, 0x01020304},
      {"10.0.0.255", true, 0x0A0000FF},
      {"192.168.00.1", false, 0},
      {"01.2.3.4", false, 0},
      {"1.2.3.04", false, 0},
      {"256.0.0.1", false, 0},
      {"1.2.3.256", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1.2.3.4 ", false, 0},
      {" 1.2.3.4", false, 0},
      {"1.2.3.", false, 0},
      {".1.2.3", false, 0},
      {"1..2.3", false, 0},
      {"1.2.3.4.", false, 0},
      {"", false, 0},
      {"1234.1.1.1", false, 0},
      {"0x1.2.3.4", false, 0},
      {"1.2.3.a", false, 0},
      {"+1.2.3.4", false, 0},
      {"1.2.3.-4", false, 0},
      {"::1", false, 0},
  };
  for (const Case& c : cases) {
    auto r = Ipv4Addr::from_str(Str::from_cstr(c.text));
    // An assertion, not an expectation: the branch below calls value() or error() according to
    // c.ok, so a mismatch has to end the test first.
    ASSERT_EQ(r.is_ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.value().to_bits(), c.bits) << c.text;
    } else {
      EXPECT_EQ(r.error().kind, AddrKind::Ipv4) << c.text;
      EXPECT_EQ(orva_test::show<"{}">(r.error()), "invalid IPv4 address syntax");
    }
  }
}

TEST(Ipv4Parse, InputsAboveFifteenBytesAreRefusedUnread) {
  // Four numbers of three digits and three dots make 15 bytes, the longest valid text. The next
  // line adds one digit to reach 16.
  EXPECT_TRUE(Ipv4Addr::from_str("255.255.255.255").is_ok());
  EXPECT_TRUE(Ipv4Addr::from_str("255.255.255.2555").is_err());
  // A 16-byte view whose first byte is readable and whose other fifteen lie
  // in an inaccessible page: reading past the first byte would fault.
  const long page = sysconf(_SC_PAGESIZE);
  // Two adjacent pages, both writable for now; the second loses all access below, once the byte in
  // the first has been written.
  void* m = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  // The last byte of the first page. With 4096-byte pages it is at offset 4095, and bytes 2 to 16
  // of the view start at offset 4096, in the closed page.
  char* first = static_cast<char*>(m) + page - 1;
  *first = '1';
  // mprotect needs a page-aligned address, which holds because mmap returns one and exactly one
  // page is added.
  ASSERT_EQ(mprotect(static_cast<char*>(m) + page, page, PROT_NONE), 0);
  // The view claims 16 bytes, so getting an error back instead of a fault shows that the length is
  // judged before the contents are walked.
  auto r = Ipv4Addr::parse_ascii(orva::Bytes(first, 16));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind, AddrKind::Ipv4);
  // The one readable byte alone is parsed, and a lone number is refused.
  EXPECT_TRUE(Ipv4Addr::parse_ascii(orva::Bytes(first, 1)).is_err());
  munmap(m, 2 * page);
}

TEST(Ipv6Parse, AcceptedForms) {
  struct Case {
    const char* text;
    const char* segments;
  } cases[] = {
      {"::", "0:0:0:0:0:0:0:0"},
      {"::1", "0:0:0:0:0:0:0:1"},
      {"1::", "1:0:0:0:0:0:0:0"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"::1:2:3:4:5:6:7", "0:1:2:3:4:5:6:7"},
      {"1::8", "1:0:0:0:0:0:0:8"},
      {"1:2::7:8", "1:2:0:0:0:0:7:8"},
      {"::ffff:1.2.3.4", "0:0:0:0:0:ffff:102:304"},
      {"::1.2.3.4", "0:0:0:0:0:0:102:304"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"1::1.2.3.4", "1:0:0:0:0:0:102:304"},
      {"1:2:3:4:5::1.2.3.4", "1:2:3:4:5:0:102:304"},
      {"FFFF:abcd:ABCD:0:00:000:0000:1", "ffff:abcd:abcd:0:0:0:0:1"},
      {"fe80::1", "fe80:0:0:0:0:0:0:1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8:0:0:1:0:0:1"},
      {"0001:0002::", "1:2:0:0:0:0:0:0"},
      {"::1:2.3.4.5", "0:0:0:0:0:1:203:405"},
      {"::123.4.5.6", "0:0:0:0:0:0:7b04:506"},
      {"1:2:3:4:5:6:255.255.255.255", "1:2:3:4:5:6:ffff:ffff"},
      {"::0.0.0.0", "0:0:0:0:0:0:0:0"},
  };
  for (const Case& c : cases) {
    auto r = Ipv6Addr::from_str(Str::from_cstr(c.text));
    ASSERT_TRUE(r.is_ok()) << c.text;
    EXPECT_EQ(segs(r.value()), c.segments) << c.text;
  }
}

TEST(Ipv6Parse, RefusedForms) {
  const char* cases[] = {
      "",
      ":",
      ":::",
      "1.2.3.4::",
      "1.2.3.4",
      "1.2.3.4:1::",
      "12345::",
      "::12345",
      "1:2:3:4:5:6:7:8:9",
      "1:2:3:4:5:6:7",
      "1:2:3:4:5:6:7:8::",
      "::1:2:3:4:5:6:7:8",
      "1:2:3:4::5:6:7:8",
      "1::2::3",
      ":1::",
      "1:",
      ":1",
      "1::2:",
      "1:2:3:4:5:6::1.2.3.4",
      "1:2:3:4:5:6:7:1.2.3.4",
      "::1.2.3.4:5",
      "::1.2.3",
      "::01.2.3.4",
      "::256.1.1.1",
      "g::",
      "::1 ",
      " ::1",
      "[::1]",
      "::%1",
      "1.2::",
      "::1234.5.6.7",
      "::1.2.3.4.5",
      "::.1.2.3",
      "::1:.2.3.4",
  };
  for (const char* c : cases) {
    auto r = Ipv6Addr::from_str(Str::from_cstr(c));
    ASSERT_TRUE(r.is_err()) << c;
    EXPECT_EQ(r.error().kind, AddrKind::Ipv6) << c;
  }
}

TEST(IpAddrParse, PicksTheFamily) {
  auto a = IpAddr::from_str("1.2.3.4");
  ASSERT_TRUE(a.is_ok());
  EXPECT_TRUE(a.value().is_ipv4());
  EXPECT_EQ(a.value(), Ipv4Addr(1, 2, 3, 4));
  auto b = IpAddr::from_str("::1");
  ASSERT_TRUE(b.is_ok());
  EXPECT_TRUE(b.value().is_ipv6());
  EXPECT_EQ(b.value(), Ipv6Addr::LOCALHOST);
  // An IPv4-mapped address stays IPv6: the family follows the notation, not the embedded value.
  auto c = IpAddr::from_str("::ffff:1.2.3.4");
  ASSERT_TRUE(c.is_ok());
  EXPECT_TRUE(c.value().is_ipv6());
  for (const char* bad : {"", "1.2.3.4:80", "1.2.3.4x", "[::1]", "01.2.3.4", "::g"}) {
    auto r = IpAddr::from_str(Str::from_cstr(bad));
    ASSERT_TRUE(r.is_err()) << bad;
    EXPECT_EQ(r.error().kind, AddrKind::Ip) << bad;
  }
}

// The port is limited by value, not by digit count: eighteen digits with leading zeros still give
// 65535, while 65536 is refused. The twenty nines exceed 64 bits too, so an accumulator that
// wrapped would show up here. Leading zeros remain refused in the address part.
TEST(SocketAddrParse, V4) {
  struct Case {
    const char* text;
    bool ok;
    orva::u32 bits;
    orva::u16 port;
  } cases[] = {
      {"1.2.3.4:80", true, 0x01020304, 80},
      {"1.2.3.4:0080", true, 0x01020304, 80},
      {"1.2.3.4:0", true, 0x01020304, 0},
      {"1.2.3.4:65535", true, 0x01020304, 65535},
      {"1.2.3.4:000000000000065535", true, 0x01020304, 65535},
      {"1.2.3.4:65536", false, 0, 0},
      {"1.2.3.4:99999999999999999999", false, 0, 0},
      {"1.2.3.4", false, 0, 0},
      {"1.2.3.4:", false, 0, 0},
      {"1.2.3.4:+1", false, 0, 0},
      {"1.2.3.4: 1", false, 0, 0},
      {"1.2.3.4:80 ", false, 0, 0},
      {"01.2.3.4:80", false, 0, 0},
      {"[::1]:80", false, 0, 0},
  };
  for (const Case& c : cases) {
    auto r = SocketAddrV4::from_str(Str::from_cstr(c.text));
    ASSERT_EQ(r.is_ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.value().ip().to_bits(), c.bits) << c.text;
      EXPECT_EQ(r.value().port(), c.port) << c.text;
    } else {
      EXPECT_EQ(r.error().kind, AddrKind::SocketV4) << c.text;
    }
  }
}

// The scope is a decimal number after "%" that must fit 32 bits: 4294967295 passes and 4294967296
// does not. Leading zeros are fine, so "%004" is 4, but an empty or non-numeric scope is refused.
// Brackets and port are both required.
TEST(SocketAddrParse, V6) {
  struct Case {
    const char* text;
    bool ok;
    const char* segments;
    orva::u16 port;
    orva::u32 scope;
  } cases[] = {
      {"[::1]:8080", true, "0:0:0:0:0:0:0:1", 8080, 0},
      {"[fe80::1%2]:22", true, "fe80:0:0:0:0:0:0:1", 22, 2},
      {"[fe80::1%0]:22", true, "fe80:0:0:0:0:0:0:1", 22, 0},
      {"[fe80::1%4294967295]:1", true, "fe80:0:0:0:0:0:0:1", 1, 4294967295u},
      {"[fe80::1%004]:0065535", true, "fe80:0:0:0:0:0:0:1", 65535, 4},
      {"[::ffff:1.2.3.4]:1", true, "0:0:0:0:0:ffff:102:304", 1, 0},
      {"[fe80::1%]:22", false, "", 0, 0},
      {"[fe80::1%4294967296]:22", false, "", 0, 0},
      {"[fe80::1%x]:22", false, "", 0, 0},
      {"[::1]", false, "", 0, 0},
      {"[::1]:", false, "", 0, 0},
      {"[::1]:65536", false, "", 0, 0},
      {"::1:80", false, "", 0, 0},
      {"[::1:80", false, "", 0, 0},
      {"[[::1]]:80", false, "", 0, 0},
      {"[1.2.3.4]:80", false, "", 0, 0},
      {"1.2.3.4:80", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    auto r = SocketAddrV6::from_str(Str::from_cstr(c.text));
    ASSERT_EQ(r.is_ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(segs(r.value().ip()), c.segments) << c.text;
      EXPECT_EQ(r.value().port(), c.port) << c.text;
      EXPECT_EQ(r.value().scope_id(), c.scope) << c.text;
      // None of the accepted texts carries flow information, so a parsed address has to report
      // zero.
      EXPECT_EQ(r.value().flowinfo(), 0u) << c.text;
    } else {
      EXPECT_EQ(r.error().kind, AddrKind::SocketV6) << c.text;
    }
  }
}

TEST(SocketAddrParse, EitherFamily) {
  auto a = SocketAddr::from_str("1.2.3.4:5");
  ASSERT_TRUE(a.is_ok());
  ASSERT_TRUE(a.value().is_ipv4());
  EXPECT_EQ(a.value().v4(), SocketAddrV4(Ipv4Addr(1, 2, 3, 4), 5));
  auto b = SocketAddr::from_str("[::1%3]:5");
  ASSERT_TRUE(b.is_ok());
  ASSERT_TRUE(b.value().is_ipv6());
  // The constructor takes address, port, flow information and scope in that order, so "%3" must
  // arrive in the last argument.
  EXPECT_EQ(b.value().v6(), SocketAddrV6(Ipv6Addr::LOCALHOST, 5, 0, 3));
  for (const char* bad : {"1.2.3.4", "::1", "[::1]", "1.2.3.4:5x", "", "[::1]:5:"}) {
    auto r = SocketAddr::from_str(Str::from_cstr(bad));
    ASSERT_TRUE(r.is_err()) << bad;
    // One kind covers both families here, whether the port is missing, followed by junk, or the
    // text is empty.
    EXPECT_EQ(r.error().kind, AddrKind::Socket) << bad;
    EXPECT_EQ(orva_test::show<"{}">(r.error()), "invalid socket address syntax");
  }
}

TEST(AddrParseError, EveryKindsTextAndDebug) {
  struct Case {
    AddrKind kind;
    const char* text;
    const char* debug;
  } cases[] = {
      {AddrKind::Ip, "invalid IP address syntax", "AddrParseError(Ip)"},
      {AddrKind::Ipv4, "invalid IPv4 address syntax", "AddrParseError(Ipv4)"},
      {AddrKind::Ipv6, "invalid IPv6 address syntax", "AddrParseError(Ipv6)"},
      {AddrKind::Socket, "invalid socket address syntax", "AddrParseError(Socket)"},
      {AddrKind::SocketV4, "invalid IPv4 socket address syntax", "AddrParseError(SocketV4)"},
      {AddrKind::SocketV6, "invalid IPv6 socket address syntax", "AddrParseError(SocketV6)"},
  };
  for (const Case& c : cases) {
    const AddrParseError e{c.kind};
    EXPECT_EQ(orva_test::show<"{}">(e), c.text);
    EXPECT_EQ(orva_test::show<"{:?}">(e), c.debug);
    const std::string t = c.text;
    // The subtraction is unsigned, so texts in this table must not exceed 40 characters or the
    // padding length would wrap. The longest, "invalid IPv4 socket address syntax", has 34 and
    // gets 6 fill characters.
    EXPECT_EQ(orva_test::show<"{:>40}">(e), std::string(40 - t.size(), ' ') + t);
    EXPECT_EQ(orva_test::show<"{:*<40}">(e), t + std::string(40 - t.size(), '*'));
    // Precision cuts the text before width pads it: 7 characters, "invalid", are kept, and the
    // remaining 41 - 7 = 34 columns split into 17 on each side.
    EXPECT_EQ(orva_test::show<"[{:^41.7}]">(e),
              "[" + std::string(17, ' ') + t.substr(0, 7) + std::string(17, ' ') + "]");
    // A width below the text's length must leave it whole; only precision truncates.
    EXPECT_EQ(orva_test::show<"{:3}">(e), t);
  }
  // Each entry point reports its own kind for the same bad text.
  const Str bad = "x";
  EXPECT_EQ(Ipv4Addr::from_str(bad).error().kind, AddrKind::Ipv4);
  EXPECT_EQ(Ipv6Addr::from_str(bad).error().kind, AddrKind::Ipv6);
  EXPECT_EQ(IpAddr::from_str(bad).error().kind, AddrKind::Ip);
  EXPECT_EQ(SocketAddrV4::from_str(bad).error().kind, AddrKind::SocketV4);
  EXPECT_EQ(SocketAddrV6::from_str(bad).error().kind, AddrKind::SocketV6);
  EXPECT_EQ(SocketAddr::from_str(bad).error().kind, AddrKind::Socket);
  // The alternate debug form puts the field on its own line, indented by four spaces and followed
  // by a comma.
  EXPECT_EQ(orva_test::show<"{:#?}">(AddrParseError{AddrKind::Ipv6}),
            "AddrParseError(\n    Ipv6,\n)");
}

// inet_pton agrees with our IPv4 grammar everywhere: dotted decimal, four
// parts, no leading zeros, each at most 255.
TEST(Ipv4Parse, AgreesWithInetPtonOnRandomTexts) {
  // The fixed seed makes a failing text reproducible in the same build.
  std::mt19937_64 rng(0x1417);
  // Dots are repeated to make them about two draws in five; with one dot among ten digits, few
  // texts would have the three separators an address needs.
  const char alphabet[] = "0123456789.......";
  for (int n = 0; n < 200000; ++n) {
    std::string s;
    // Lengths run from 0 to 16, covering the empty text and one byte more than the longest valid
    // address.
    const int len = static_cast<int>(rng() % 17);
    for (int i = 0; i < len; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
    if (rng() % 4 == 0) {
      // Mostly-valid shapes: four numbers of one to three digits.
      s.clear();
      for (int i = 0; i < 4; ++i) {
        if (i) s += '.';
        // Half of the numbers are drawn below 256 and half below 1000, so values just out of range
        // turn up along with valid ones.
        s += std::to_string(rng() % (rng() % 2 ? 256 : 1000));
        // Puts a zero before the last digit: "5" becomes "05", a refused leading zero, whereas
        // "25" becomes "205", still valid. The number just appended has at least one digit, so the
        // position exists.
        if (rng() % 16 == 0) s.insert(s.size() - 1, "0");
      }
    }
    unsigned char want[4];
    // inet_pton returns 1 only on success and fills the buffer then, which is why the octets are
    // compared only under glibc_ok.
    const bool glibc_ok = inet_pton(AF_INET, s.c_str(), want) == 1;
    auto r = Ipv4Addr::from_str(S(s));
    ASSERT_EQ(r.is_ok(), glibc_ok) << '"' << s << '"';
    if (glibc_ok) {
      auto o = r.value().octets();
      ASSERT_EQ(std::memcmp(o.v, want, 4), 0) << s;
    }
  }
}

namespace {

// A random address text: groups with a bias to zeros, arbitrary case and
// leading zeros, sometimes compressed, sometimes with a dotted tail.
std::string random_ipv6_text(std::mt19937_64& rng) {
  orva::u16 g[8];
  for (auto& x : g) {
    const int k = static_cast<int>(rng() % 4);
    // A quarter of the groups are zero, a quarter are below 16 and the rest span 16 bits, giving
    // short and long groups in one text.
    x = k == 0 ? 0 : k == 1 ? static_cast<orva::u16>(rng() % 16) : static_cast<orva::u16>(rng());
  }
  const bool dotted = rng() % 5 == 0;
  // A dotted tail takes the place of the last two groups, leaving six to write in hex.
  const int ngroups = dotted ? 6 : 8;
  // Picks upper or lower case per group, then prepends zeros with a one in four chance each time,
  // never going beyond the four digits a group may have.
  auto group = [&](orva::u16 v) {
    char b[8];
    std::snprintf(b, sizeof b, rng() % 2 ? "%x" : "%X", v);
    std::string t = b;
    while (t.size() < 4 && rng() % 4 == 0) t = "0" + t;
    return t;
  };
  int cut = -1, cut_len = 0;
  if (rng() % 3 != 0) {
    // The cut may start at any group or just past the last one. Its length is bounded by the
    // groups that remain: with 8 groups and a cut at 6, it is 0, 1 or 2.
    cut = static_cast<int>(rng() % (ngroups + 1));
    cut_len = static_cast<int>(rng() % (ngroups - cut + 1));
    // A zero length must cancel the cut. Otherwise the loop below would step i back by one, meet
    // the same cut again and append "::" without end.
    if (cut_len == 0) cut = -1;
  }
  std::string s;
  for (int i = 0; i < ngroups; ++i) {
    if (i == cut) {
      s += "::";
      // The loop's own increment supplies the last step: a cut at 2 of length 3 sets i to 4, and
      // writing resumes at group 5. The skipped values are simply dropped.
      i += cut_len - 1;
      continue;
    }
    // No separator is added at the start or after "::", whose second colon already serves as one.
    // The dotted tail needs the same test, for example when the cut swallowed all six groups.
    if (!s.empty() && s.back() != ':') s += ':';
    s += group(g[i]);
  }
  if (dotted) {
    if (!s.empty() && s.back() != ':') s += ':';
    s += std::to_string(rng() % 256) + "." + std::to_string(rng() % 256) + "." +
         std::to_string(rng() % 256) + "." + std::to_string(rng() % 256);
  }
  return s;
}

// Makes zero to two edits, each an erasure, an insertion or a replacement. The alphabet includes
// characters outside the address grammar, such as "g", "%" and brackets. Erasing and replacing are
// skipped on an empty string, where the modulus by its size would divide by zero.
void mutate(std::string& s, std::mt19937_64& rng) {
  const char alphabet[] = "0123456789abcdefABCDEFg:.%[]";
  const int edits = static_cast<int>(rng() % 3);
  for (int e = 0; e < edits; ++e) {
    const int op = static_cast<int>(rng() % 3);
    if (op == 0 && !s.empty()) {
      s.erase(rng() % s.size(), 1);
    } else if (op == 1) {
      // The extra 1 allows insertion after the last character, and keeps the modulus non-zero for
      // an empty string.
      s.insert(s.begin() + static_cast<long>(rng() % (s.size() + 1)),
               alphabet[rng() % (sizeof alphabet - 1)]);
    } else if (!s.empty()) {
      s[rng() % s.size()] = alphabet[rng() % (sizeof alphabet - 1)];
    }
  }
}

}  // namespace

// Where the grammars meet, inet_pton is the oracle: acceptance and the
// resulting octets must agree on generated and mutated texts.
TEST(Ipv6Parse, AgreesWithInetPtonOnGeneratedTexts) {
  std::mt19937_64 rng(0x6006);
  int accepted = 0;
  for (int n = 0; n < 200000; ++n) {
    std::string s = random_ipv6_text(rng);
    // Only odd rounds are mutated, so half of the texts reach the parsers as generated, while the
    // other half probe the edges of the grammar.
    if (n % 2) mutate(s, rng);
    unsigned char want[16];
    const bool glibc_ok = inet_pton(AF_INET6, s.c_str(), want) == 1;
    auto r = Ipv6Addr::from_str(S(s));
    ASSERT_EQ(r.is_ok(), glibc_ok) << '"' << s << '"';
    if (glibc_ok) {
      ++accepted;
      auto o = r.value().octets();
      ASSERT_EQ(std::memcmp(o.v, want, 16), 0) << s;
    }
  }
  // The generator must reach both outcomes in quantity to mean anything.
  EXPECT_GT(accepted, 50000);
  // Of 200000 texts, more than 10000 must be refused; the lower bound alone would also hold if
  // nothing ever was.
  EXPECT_LT(accepted, 190000);
}

// Checks that printing loses nothing the parser needs: each value is formatted, parsed as an
// either-family address and compared whole, family included.
TEST(SocketAddrParse, RandomValuesPrintAndReparse) {
  std::mt19937_64 rng(0x50c4);
  for (int n = 0; n < 50000; ++n) {
    const SocketAddrV4 a(Ipv4Addr::from_bits(static_cast<orva::u32>(rng())),
                         static_cast<orva::u16>(rng()));
    auto ra = SocketAddr::from_str(S(orva_test::show<"{}">(a)));
    ASSERT_TRUE(ra.is_ok());
    ASSERT_EQ(ra.value(), SocketAddr(a));
    unsigned char o[16];
    // Two octets in three are zero, so the printed addresses often contain runs of zero groups.
    for (auto& b : o) b = rng() % 3 ? 0 : static_cast<unsigned char>(rng());
    orva::net::ip_addr::Array<orva::u8, 16> arr{};
    for (int i = 0; i < 16; ++i) arr[i] = o[i];
    // Flow information stays 0 because parsing yields 0 for it, and any other value would break
    // the comparison. The scope is forced to zero about half the time, so texts for both cases are
    // reparsed.
    const SocketAddrV6 b(Ipv6Addr::from_octets(arr), static_cast<orva::u16>(rng()), 0,
                         rng() % 2 ? 0 : static_cast<orva::u32>(rng()));
    auto rb = SocketAddr::from_str(S(orva_test::show<"{}">(b)));
    ASSERT_TRUE(rb.is_ok()) << orva_test::show<"{}">(b);
    ASSERT_EQ(rb.value(), SocketAddr(b));
  }
}

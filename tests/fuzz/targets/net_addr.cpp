// Address parsing: IPv4 and IPv6 acceptance and octets against glibc's
// inet_pton (their grammars agree), the enclosing types against their parts,
// and every accepted value printed and parsed back to itself.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include <orva/net/ip_addr.hpp>
#include <orva/net/socket_addr.hpp>

#include "fuzz/fuzz.hpp"
#include "support/render.hpp"

namespace {

// Compares values, not spellings, because several texts can name one address: "::0" and "::" parse
// alike but print one way. The original input is passed along only for the failure message.
template <typename T>
void round_trip(const T& v, std::string_view input) {
  using namespace orva_fuzz;
  const std::string text = orva_test::show<"{}">(v);
  auto back = T::from_str(as_str(text));
  ORVA_FUZZ_CHECK(back.is_ok() && back.value() == v, escaped(input) + " -> " + text);
}

}  // namespace

ORVA_FUZZ_TARGET(net_addr) {
  using namespace orva_fuzz;
  using namespace orva::net;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto v4 = Ipv4Addr::parse_ascii(as_bytes(s));
  auto v6 = Ipv6Addr::parse_ascii(as_bytes(s));
  auto ip = IpAddr::parse_ascii(as_bytes(s));
  auto s4 = SocketAddrV4::parse_ascii(as_bytes(s));
  auto s6 = SocketAddrV6::parse_ascii(as_bytes(s));
  auto sa = SocketAddr::parse_ascii(as_bytes(s));
  // The enclosing types must accept exactly what one of their parts accepts. The later ip.value()
  // calls depend on this, as they test only v4 or v6.
  ORVA_FUZZ_CHECK(ip.is_ok() == (v4.is_ok() || v6.is_ok()), escaped(s));
  ORVA_FUZZ_CHECK(sa.is_ok() == (s4.is_ok() || s6.is_ok()), escaped(s));
  // No text may parse as both families, so there is one possible answer for the enclosing type to
  // hold.
  ORVA_FUZZ_CHECK(!(v4.is_ok() && v6.is_ok()) && !(s4.is_ok() && s6.is_ok()), escaped(s));

  if (std::memchr(s.data(), 0, s.size()) == nullptr) {
    const std::string z(s);
    // The input has no terminator of its own; the copy supplies it.
    unsigned char o[16];
    const bool g4 = inet_pton(AF_INET, z.c_str(), o) == 1;
    ORVA_FUZZ_CHECK(v4.is_ok() == g4, escaped(s));
    // inet_pton writes in network order, first octet first, so the bytes compare directly; IPv4
    // fills only the first 4 of the 16.
    if (g4) ORVA_FUZZ_CHECK(std::memcmp(v4.value().octets().v, o, 4) == 0, escaped(s));
    const bool g6 = inet_pton(AF_INET6, z.c_str(), o) == 1;
    ORVA_FUZZ_CHECK(v6.is_ok() == g6, escaped(s));
    if (g6) ORVA_FUZZ_CHECK(std::memcmp(v6.value().octets().v, o, 16) == 0, escaped(s));
  }
  if (v4.is_ok()) {
    round_trip(v4.value(), s);
    ORVA_FUZZ_CHECK(ip.value() == v4.value(), escaped(s));
  }
  if (v6.is_ok()) {
    round_trip(v6.value(), s);
    ORVA_FUZZ_CHECK(ip.value() == v6.value(), escaped(s));
  }
  if (ip.is_ok()) round_trip(ip.value(), s);
  if (s4.is_ok()) round_trip(s4.value(), s);
  if (s6.is_ok()) round_trip(s6.value(), s);
  if (sa.is_ok()) round_trip(sa.value(), s);
  return 0;
}

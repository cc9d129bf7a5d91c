// Network address values: parsing with its error kinds, the canonical text
// forms (zero-run compression, IPv4-mapped tails), padding and a few
// classification queries.
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/net/ip_addr.hpp>
#include <orva/net/socket_addr.hpp>

// Parses address texts and prints the values back, so that input and canonical form stand side by
// side. The first two loops print only what parsed and the third only what was refused; the last
// step computes on an address built from numbers.
void tour_net() {
  using orva::io::stdio::_print;
  using namespace orva::net;
  // The second text has two zero runs of equal length; the canonical form shortens the first,
  // giving 1::2:0:0:3:4.
  for (const char* text :
       {"2001:0db8:0000:0000:0000:ff00:0042:8329", "1:0:0:2:0:0:3:4", "::ffff:192.0.2.1"}) {
    auto a = Ipv6Addr::from_str(orva::Str::from_cstr(text));
    if (a.is_ok())
      _print(ORVA_FORMAT_ARGS("{} prints as [{:>24}]\n", orva::Str::from_cstr(text), a.value()));
  }
  for (const char* text : {"[fe80::1%2]:22", "10.0.0.1:0080"}) {
    auto s = SocketAddr::from_str(orva::Str::from_cstr(text));
    if (s.is_ok())
      _print(ORVA_FORMAT_ARGS("{} -> {} (port {}, global: {})\n", orva::Str::from_cstr(text),
                              s.value(), s.value().port(), s.value().ip().is_global()));
  }
  // Refused for a zero-padded octet, a port above 65535 and an empty scope after the percent sign.
  for (const char* text : {"192.168.00.1", "1.2.3.4:65536", "[fe80::1%]:22"}) {
    auto s = SocketAddr::from_str(orva::Str::from_cstr(text));
    if (s.is_err())
      _print(ORVA_FORMAT_ARGS("{}: {} ({:?})\n", orva::Str::from_cstr(text), s.error(), s.error()));
  }
  const Ipv4Addr a(192, 168, 7, 9);
  _print(ORVA_FORMAT_ARGS("{} is private: {}; masked to /16: {}; mapped: {}\n", a, a.is_private(),
                          a & Ipv4Addr(255, 255, 0, 0), a.to_ipv6_mapped()));
}

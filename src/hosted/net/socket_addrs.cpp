/*
 * Turns a host and port, or one "host:port" text, into socket addresses. Literal addresses are
 * tried first and skip the lookup; other names go to collect, which drains the resolver into a
 * list.
 */
#include <orva/net/socket_addrs.hpp>
#include <orva/num/parse.hpp>

namespace orva::net::socket_addrs {

namespace {

io::Result<SocketAddrs> collect(Str host, u16 port) {
  auto lh = lookup_host(host, port);
  if (lh.is_err()) return Err{lh.take_error()};
  SocketAddrs out;
  for (;;) {
    auto a = lh.value().next();
    if (a.is_none()) break;
    out.push(*a);
  }
  return out;
}

}  // namespace

io::Result<SocketAddrs> resolve_host_port(Str host, u16 port) {
  auto ip = IpAddr::parse_ascii(host.bytes());
  if (ip.is_ok()) return one_addr(SocketAddr(ip.value(), port));
  return collect(host, port);
}

io::Result<SocketAddrs> resolve_str(Str text) {
  auto lit = SocketAddr::parse_ascii(text.bytes());
  if (lit.is_ok()) return one_addr(lit.value());
  // Stops just past the last colon: "ab:80" gives 3, so the host is bytes 0 to 2 and the port
  // starts at 3.
  usize colon = text.len;
  while (colon > 0 && text[colon - 1] != ':') --colon;
  if (colon == 0) return Err{io::Error::from_static_message(io::messages::INVALID_SOCKET_ADDRESS)};
  Str host = text.sub(0, colon - 1);
  auto port = num::from_str_radix<u16>(text.sub(colon, text.len), 10);
  if (port.is_err()) return Err{io::Error::from_static_message(io::messages::INVALID_PORT)};
  return collect(host, port.value());
}

}  // namespace orva::net::socket_addrs

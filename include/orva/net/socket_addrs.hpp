// Turning address sources into socket addresses: a socket address as it is,
// an IP address with a port, a "host:port" text, a host text with a port,
// or a list of addresses. Literal addresses never reach the resolver; host
// names go through getaddrinfo.
//
//   auto addrs = net::to_socket_addrs("localhost:8080");
//   auto one = net::to_socket_addrs(net::Ipv4Addr::LOCALHOST, 80);
//
// The operations that take any address source (`TcpStream::connect`,
// `UdpSocket::bind`, ...) try each resulting address in turn and report the
// last error; `each_addr` is that loop.
#pragma once

#include <type_traits>
#include <utility>

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/net/ip_addr.hpp>
#include <orva/net/socket_addr.hpp>
#include <orva/string.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>
#include <orva/sys/net/connection/socket.hpp>
#include <orva/vec.hpp>

namespace orva::net::socket_addrs {

using sys::net::connection::socket::LookupHost;

using SocketAddrs = vec::Vec<SocketAddr>;

// The resolver's addresses for `host`, each with `port`.
inline io::Result<LookupHost> lookup_host(Str host, u16 port) {
  return sys::net::connection::socket::lookup_host(host, port);
}

// A literal IP address (IPv4 first, then IPv6) makes no lookup; anything
// else is resolved and every result collected in order.
ORVA_EXPORT io::Result<SocketAddrs> resolve_host_port(Str host, u16 port);
// A socket address text makes no lookup; otherwise the text is split at its
// last ':' ("invalid socket address" without one), the tail must be a
// decimal port with an optional '+' ("invalid port value" otherwise), and
// the head is resolved.
ORVA_EXPORT io::Result<SocketAddrs> resolve_str(Str text);

inline SocketAddrs one_addr(const SocketAddr& a) {
  SocketAddrs v = SocketAddrs::with_capacity(1);
  v.push(a);
  return v;
}

inline io::Result<SocketAddrs> to_socket_addrs(const SocketAddr& a) { return one_addr(a); }
inline io::Result<SocketAddrs> to_socket_addrs(const SocketAddrV4& a) {
  return one_addr(SocketAddr(a));
}
inline io::Result<SocketAddrs> to_socket_addrs(const SocketAddrV6& a) {
  return one_addr(SocketAddr(a));
}
inline io::Result<SocketAddrs> to_socket_addrs(const IpAddr& ip, u16 port) {
  return one_addr(SocketAddr(ip, port));
}
inline io::Result<SocketAddrs> to_socket_addrs(const Ipv4Addr& ip, u16 port) {
  return one_addr(SocketAddr(SocketAddrV4(ip, port)));
}
inline io::Result<SocketAddrs> to_socket_addrs(const Ipv6Addr& ip, u16 port) {
  return one_addr(SocketAddr(SocketAddrV6(ip, port, 0, 0)));
}
inline io::Result<SocketAddrs> to_socket_addrs(Str host, u16 port) {
  return resolve_host_port(host, port);
}
inline io::Result<SocketAddrs> to_socket_addrs(const string::String& host, u16 port) {
  return resolve_host_port(host.as_str(), port);
}
inline io::Result<SocketAddrs> to_socket_addrs(Str text) { return resolve_str(text); }
inline io::Result<SocketAddrs> to_socket_addrs(const string::String& text) {
  return resolve_str(text.as_str());
}
inline io::Result<SocketAddrs> to_socket_addrs(Slice<const SocketAddr> list) {
  return SocketAddrs::from_slice(list);
}

// Nothing to try: "could not resolve to any addresses" (InvalidInput).
inline io::Error no_addresses() {
  return io::Error::from_static_message(io::messages::NO_ADDRESSES);
}

namespace detail {
template <typename T>
inline constexpr bool is_single_addr =
    std::is_same_v<T, SocketAddr> || std::is_same_v<T, SocketAddrV4> ||
    std::is_same_v<T, SocketAddrV6>;
}

// Calls f(const SocketAddr&) -> io::Result<R> for each address of the
// source until one succeeds; the last failure otherwise. A single socket
// address is tried directly, without building a list.
template <typename F, typename... A>
auto each_addr(F&& f, const A&... source) -> decltype(f(std::declval<const SocketAddr&>())) {
  if constexpr (sizeof...(A) == 1 && (detail::is_single_addr<std::decay_t<A>> && ...)) {
    return f(SocketAddr(source...));
  } else {
    auto addrs = to_socket_addrs(source...);
    if (addrs.is_err()) return Err{addrs.take_error()};
    Option<io::Error> last;
    for (const SocketAddr& a : addrs.value().as_slice()) {
      auto r = f(a);
      if (r.is_ok()) return r;
      last = r.take_error();
    }
    if (last.is_some()) return Err{last.take()};
    return Err{no_addresses()};
  }
}

}  // namespace orva::net::socket_addrs

namespace orva::net {
using socket_addrs::each_addr;
using socket_addrs::lookup_host;
using socket_addrs::SocketAddrs;
using socket_addrs::to_socket_addrs;
}  // namespace orva::net

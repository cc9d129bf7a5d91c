/*
 * Binds UDP sockets, joins and leaves multicast groups, and renders sockets for debugging.
 * Membership calls fill a small request structure in the kernel's layout and pass it to
 * setsockopt. Joining and leaving share one helper per address family, since their requests differ
 * in the option name alone.
 */
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/net/udp.hpp>

namespace orva::net::udp {

namespace sock = sys::net::connection::socket;

io::Result<UdpSocket> UdpSocket::bind_addr(const SocketAddr& addr) {
  auto s = Socket::new_for(addr, sock::SOCK_DGRAM_);
  if (s.is_err()) return Err{s.take_error()};
  auto b = s.value().bind(addr);
  if (b.is_err()) return Err{b.take_error()};
  return UdpSocket(s.take_value());
}

namespace {

// Passed to the kernel as raw bytes, so the field order, group before interface, must stay as it
// is.
struct IpMreq {
  u8 multiaddr[4];
  u8 interface[4];
};
static_assert(sizeof(IpMreq) == 8);

// Unlike the IPv4 request, this one names the interface by index, not by address.
struct Ipv6Mreq {
  u8 multiaddr[16];
  u32 interface;
};
// 16 address bytes plus a 4-byte index leave no padding, so no indeterminate bytes reach the
// kernel.
static_assert(sizeof(Ipv6Mreq) == 20);

io::Result<void> membership_v4(const Socket& s, i32 name, const Ipv4Addr& group,
                               const Ipv4Addr& interface) {
  IpMreq m;
  auto g = group.octets();
  auto i = interface.octets();
  for (usize k = 0; k < 4; ++k) {
    m.multiaddr[k] = g[k];
    m.interface[k] = i[k];
  }
  return s.setsockopt_raw(so::IPPROTO_IP_, name, &m, sizeof m);
}

io::Result<void> membership_v6(const Socket& s, i32 name, const Ipv6Addr& group, u32 interface) {
  Ipv6Mreq m;
  auto g = group.octets();
  for (usize k = 0; k < 16; ++k) m.multiaddr[k] = g[k];
  // The index stays in host byte order; 0 lets the kernel choose the interface.
  m.interface = interface;
  return s.setsockopt_raw(so::IPPROTO_IPV6_, name, &m, sizeof m);
}

}  // namespace

io::Result<void> UdpSocket::join_multicast_v4(const Ipv4Addr& group,
                                              const Ipv4Addr& interface) const {
  return membership_v4(inner_, so::IP_ADD_MEMBERSHIP_, group, interface);
}

// The group and interface should match those given when joining, since they identify the
// membership to drop.
io::Result<void> UdpSocket::leave_multicast_v4(const Ipv4Addr& group,
                                               const Ipv4Addr& interface) const {
  return membership_v4(inner_, so::IP_DROP_MEMBERSHIP_, group, interface);
}

io::Result<void> UdpSocket::join_multicast_v6(const Ipv6Addr& group, u32 interface) const {
  return membership_v6(inner_, so::IPV6_JOIN_GROUP_, group, interface);
}

io::Result<void> UdpSocket::leave_multicast_v6(const Ipv6Addr& group, u32 interface) const {
  return membership_v6(inner_, so::IPV6_LEAVE_GROUP_, group, interface);
}

}  // namespace orva::net::udp

namespace orva::fmt {

Result Debug<net::UdpSocket>::fmt(const net::UdpSocket& s, Formatter& f) {
  auto b = f.debug_struct("UdpSocket");
  auto local = s.local_addr();
  // A failed address lookup drops this field, while the fd is still printed.
  if (local.is_ok()) b.field("addr", DynDebug::of(local.value()));
  i32 fd = s.as_raw_fd();
  b.field("fd", DynDebug::of(fd));
  return b.finish();
}

}  // namespace orva::fmt

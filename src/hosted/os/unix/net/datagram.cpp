/*
 * Provides Unix datagram sockets: unbound, bound to an address, or created as a connected pair.
 * Addresses go to the kernel as a raw structure plus its exact length, and those coming back pass
 * through SocketAddr::from_parts, which checks the family. Receiving and peeking share one helper
 * and differ in a flag.
 */
#include <orva/os/unix/net/datagram.hpp>

#include "hosted/os/unix/net/common.hpp"

namespace orva::os::unix::net::datagram {

namespace sock = sys::net::connection::socket;

orva::io::Result<UnixDatagram> UnixDatagram::unbound() {
  auto s = Socket::new_(sock::AF_UNIX_, sock::SOCK_DGRAM_);
  if (s.is_err()) return Err{s.take_error()};
  return UnixDatagram(s.take_value());
}

orva::io::Result<UnixDatagram> UnixDatagram::bind_addr(const SocketAddr& addr) {
  auto d = unbound();
  if (d.is_err()) return d;
  // Passes the address's own length, not the size of the structure, because the length tells path,
  // abstract and unnamed addresses apart.
  auto b = d.value().inner_.bind_raw(&addr.raw(), addr.len());
  if (b.is_err()) return Err{b.take_error()};
  return d;
}

orva::io::Result<UnixDatagram::Pair> UnixDatagram::pair() {
  // The two sockets are already connected to each other, so neither needs an address.
  auto p = Socket::new_pair(sock::AF_UNIX_, sock::SOCK_DGRAM_);
  if (p.is_err()) return Err{p.take_error()};
  return Pair{UnixDatagram(std::move(p.value().first)), UnixDatagram(std::move(p.value().second))};
}

// On a datagram socket this sets the default destination and limits which sender is heard; no
// handshake takes place.
orva::io::Result<void> UnixDatagram::connect_addr(const SocketAddr& addr) const {
  return inner_.connect_raw_once(&addr.raw(), addr.len());
}

orva::io::Result<usize> UnixDatagram::send_to_addr(Bytes buf, const SocketAddr& addr) const {
  return inner_.send_to_raw(buf, &addr.raw(), addr.len());
}

namespace {
orva::io::Result<RecvFrom> recv_from_flags(const Socket& s, MutBytes buf, i32 flags) {
  addr::SockaddrUn raw{};
  // Starts as the room for the sender's address and is replaced by the length actually reported,
  // so it must be set again for each receive.
  u32 len = sizeof raw;
  auto n = s.recv_from_raw(buf, flags, &raw, &len);
  if (n.is_err()) return Err{n.take_error()};
  auto a = SocketAddr::from_parts(raw, len);
  if (a.is_err()) return Err{a.take_error()};
  return RecvFrom{n.value(), a.value()};
}
}  // namespace

orva::io::Result<RecvFrom> UnixDatagram::recv_from(MutBytes buf) const {
  return recv_from_flags(inner_, buf, 0);
}

orva::io::Result<RecvFrom> UnixDatagram::peek_from(MutBytes buf) const {
  // Peeking leaves the datagram queued, so the next receive returns it again.
  return recv_from_flags(inner_, buf, so::MSG_PEEK_);
}

orva::io::Result<SocketAddr> UnixDatagram::local_addr() const {
  return detail::read_addr(inner_, false);
}
orva::io::Result<SocketAddr> UnixDatagram::peer_addr() const {
  return detail::read_addr(inner_, true);
}

}  // namespace orva::os::unix::net::datagram

namespace orva::fmt {

Result Debug<os::unix::net::UnixDatagram>::fmt(const os::unix::net::UnixDatagram& d, Formatter& f) {
  // The true asks for the peer as well; an unconnected socket has none, and the field is then left
  // out.
  return os::unix::net::detail::debug_socket(f, "UnixDatagram", d.as_inner(), true);
}

}  // namespace orva::fmt

// UDP sockets: datagrams to and from any address, or to the one peer set by
// connect, with the broadcast and multicast options.
//
//   auto sock = net::UdpSocket::bind("127.0.0.1:0");
//   sock.value().send_to(payload, "127.0.0.1:9000");
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/net/ip_addr.hpp>
#include <orva/net/socket_addr.hpp>
#include <orva/net/socket_addrs.hpp>
#include <orva/support/option.hpp>
#include <orva/sys/net/connection/socket/unix.hpp>
#include <orva/time.hpp>

namespace orva::net::udp {

using sys::net::connection::socket::unix::RecvFrom;
using sys::net::connection::socket::unix::Socket;
using time::Duration;
namespace so = sys::net::connection::socket::unix;

// Wraps one datagram socket and forwards nearly every call to it, so the state that options,
// binding and connecting change lives in the kernel and the methods can be const. A socket starts
// from bind or an adopted descriptor. It then either names a destination on each send_to and
// learns the sender from recv_from, or fixes one peer with connect and uses send and recv. Calls
// taking any address source go through to_socket_addrs or each_addr before reaching the
// single-address form.
class UdpSocket {
 public:
  explicit UdpSocket(Socket s) : inner_(static_cast<Socket&&>(s)) {}
  // The descriptor is taken as it is; nothing here checks that it is a datagram socket.
  static UdpSocket from_raw_fd(os::fd::RawFd fd) { return UdpSocket(Socket::from_raw_fd(fd)); }

  // One address: a datagram socket, then bind.
  ORVA_EXPORT static io::Result<UdpSocket> bind_addr(const SocketAddr& addr);
  template <typename... A>
  static io::Result<UdpSocket> bind(const A&... source) {
    // Stops at the first address that binds, so a name resolving to several addresses still yields
    // one socket on one of them.
    return each_addr([](const SocketAddr& a) { return bind_addr(a); }, source...);
  }

  // One call takes one datagram; if buf is shorter, the rest of that datagram is lost, not kept
  // for the next call.
  io::Result<RecvFrom> recv_from(MutBytes buf) const { return inner_.recv_from(buf); }
  io::Result<RecvFrom> peek_from(MutBytes buf) const { return inner_.peek_from(buf); }
  io::Result<usize> send_to_addr(Bytes buf, const SocketAddr& addr) const {
    return inner_.send_to(buf, addr);
  }
  // To the first address of the source ("no addresses to send data to" if
  // it has none).
  template <typename... A>
  io::Result<usize> send_to(Bytes buf, const A&... dest) const {
    // The source is converted on every call, so a host name is looked up again for each datagram,
    // while a literal address is only parsed.
    auto addrs = to_socket_addrs(dest...);
    if (addrs.is_err()) return Err{addrs.take_error()};
    // An empty address list converts successfully, so this check must come before the index below.
    if (addrs.value().is_empty())
      return Err{io::Error::from_static_message(io::messages::NO_ADDRESSES_TO_SEND)};
    // Unlike bind and connect, a failure here does not move on to the next address.
    return send_to_addr(buf, addrs.value()[0]);
  }
  // Preferred over the template for an exact SocketAddr, which avoids building a one-element list
  // per datagram. A SocketAddrV4 or SocketAddrV6 still matches the template better and takes the
  // list path.
  io::Result<usize> send_to(Bytes buf, const SocketAddr& dest) const {
    return send_to_addr(buf, dest);
  }

  io::Result<SocketAddr> peer_addr() const { return inner_.peer_addr(); }
  io::Result<SocketAddr> local_addr() const { return inner_.socket_addr(); }
  io::Result<UdpSocket> try_clone() const {
    auto r = inner_.try_clone();
    if (r.is_err()) return Err{r.take_error()};
    return UdpSocket(r.take_value());
  }

  io::Result<void> set_read_timeout(Option<Duration> d) const {
    return inner_.set_timeout(d, so::SO_RCVTIMEO_);
  }
  io::Result<void> set_write_timeout(Option<Duration> d) const {
    return inner_.set_timeout(d, so::SO_SNDTIMEO_);
  }
  io::Result<Option<Duration>> read_timeout() const { return inner_.timeout(so::SO_RCVTIMEO_); }
  io::Result<Option<Duration>> write_timeout() const { return inner_.timeout(so::SO_SNDTIMEO_); }

  io::Result<void> set_broadcast(bool on) const {
    return inner_.setsockopt_bool(so::SOL_SOCKET_, so::SO_BROADCAST_, on);
  }
  io::Result<bool> broadcast() const {
    return inner_.getsockopt_bool(so::SOL_SOCKET_, so::SO_BROADCAST_);
  }
  io::Result<void> set_multicast_loop_v4(bool on) const {
    return inner_.setsockopt_bool(so::IPPROTO_IP_, so::IP_MULTICAST_LOOP_, on);
  }
  io::Result<bool> multicast_loop_v4() const {
    return inner_.getsockopt_bool(so::IPPROTO_IP_, so::IP_MULTICAST_LOOP_);
  }
  io::Result<void> set_multicast_ttl_v4(u32 ttl) const {
    // The option travels as an i32: 32 arrives as 32, but values above 2147483647 turn negative.
    return inner_.setsockopt_int(so::IPPROTO_IP_, so::IP_MULTICAST_TTL_, static_cast<i32>(ttl));
  }
  io::Result<u32> multicast_ttl_v4() const {
    auto r = inner_.getsockopt_int(so::IPPROTO_IP_, so::IP_MULTICAST_TTL_);
    if (r.is_err()) return Err{r.take_error()};
    return static_cast<u32>(r.value());
  }
  io::Result<void> set_multicast_loop_v6(bool on) const {
    return inner_.setsockopt_bool(so::IPPROTO_IPV6_, so::IPV6_MULTICAST_LOOP_, on);
  }
  io::Result<bool> multicast_loop_v6() const {
    return inner_.getsockopt_bool(so::IPPROTO_IPV6_, so::IPV6_MULTICAST_LOOP_);
  }
  // Governs unicast datagrams over IPv4; multicast ones use the separate value from
  // set_multicast_ttl_v4.
  io::Result<void> set_ttl(u32 ttl) const {
    return inner_.setsockopt_int(so::IPPROTO_IP_, so::IP_TTL_, static_cast<i32>(ttl));
  }
  io::Result<u32> ttl() const {
    auto r = inner_.getsockopt_int(so::IPPROTO_IP_, so::IP_TTL_);
    if (r.is_err()) return Err{r.take_error()};
    return static_cast<u32>(r.value());
  }

  // IP_ADD_MEMBERSHIP / IP_DROP_MEMBERSHIP with {group, interface address}.
  ORVA_EXPORT io::Result<void> join_multicast_v4(const Ipv4Addr& group,
                                                 const Ipv4Addr& interface) const;
  ORVA_EXPORT io::Result<void> leave_multicast_v4(const Ipv4Addr& group,
                                                  const Ipv4Addr& interface) const;
  // IPV6_JOIN_GROUP / IPV6_LEAVE_GROUP with {group, interface index}.
  ORVA_EXPORT io::Result<void> join_multicast_v6(const Ipv6Addr& group, u32 interface) const;
  ORVA_EXPORT io::Result<void> leave_multicast_v6(const Ipv6Addr& group, u32 interface) const;

  // The outer result reports whether the query worked; the inner option holds the socket's pending
  // error, if there is one.
  io::Result<Option<io::Error>> take_error() const { return inner_.take_error(); }

  // One address: connect, repeated on EINTR.
  io::Result<void> connect_addr(const SocketAddr& addr) const { return inner_.connect(addr); }
  template <typename... A>
  io::Result<void> connect(const A&... source) const {
    // Connecting a datagram socket sends nothing, so success only means the kernel accepted the
    // address, not that a peer is listening there.
    return each_addr([this](const SocketAddr& a) { return connect_addr(a); }, source...);
  }
  // Needs an earlier connect, since no destination is passed.
  io::Result<usize> send(Bytes buf) const { return inner_.write(buf); }
  // A result of 0 can be an empty datagram and does not mean the peer has closed.
  io::Result<usize> recv(MutBytes buf) const { return inner_.read(buf); }
  io::Result<usize> peek(MutBytes buf) const { return inner_.peek(buf); }
  io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }

  const Socket& as_inner() const { return inner_; }
  os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return inner_.as_fd(); }
  // Callable only on an rvalue, as in std::move(sock).into_raw_fd(), because the socket gives up
  // its descriptor to the caller.
  os::fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(inner_).into_raw_fd(); }

 private:
  Socket inner_;
};
static_assert(sizeof(UdpSocket) == 4);

}  // namespace orva::net::udp

namespace orva::net {
using udp::UdpSocket;
}  // namespace orva::net

namespace orva::fmt {
// UdpSocket { addr: local, fd: N }.
template <>
struct Debug<net::UdpSocket> {
  ORVA_EXPORT static Result fmt(const net::UdpSocket& s, Formatter& f);
};
}  // namespace orva::fmt

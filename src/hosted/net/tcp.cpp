/*
 * Opens TCP connections and listeners and renders both for debugging. Each constructor makes a
 * socket suited to the address, runs its setup steps on it and wraps it in the public type after
 * the last one succeeds; the first error goes back to the caller. Accepting wraps the new
 * connection in the same way and pairs it with the peer's decoded address.
 */
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/net/tcp.hpp>

namespace orva::net::tcp {

namespace sock = sys::net::connection::socket;

io::Result<TcpStream> TcpStream::connect_addr(const SocketAddr& addr) {
  auto s = Socket::new_for(addr, sock::SOCK_STREAM_);
  if (s.is_err()) return Err{s.take_error()};
  auto r = s.value().connect(addr);
  if (r.is_err()) return Err{r.take_error()};
  // take_value moves the socket out of the result, so s must not be used after this.
  return TcpStream(s.take_value());
}

io::Result<TcpStream> TcpStream::connect_timeout(const SocketAddr& addr, Duration timeout) {
  auto s = Socket::new_for(addr, sock::SOCK_STREAM_);
  if (s.is_err()) return Err{s.take_error()};
  auto r = s.value().connect_timeout(addr, timeout);
  if (r.is_err()) return Err{r.take_error()};
  return TcpStream(s.take_value());
}

io::Result<TcpListener> TcpListener::bind_addr(const SocketAddr& addr) {
  auto s = Socket::new_for(addr, sock::SOCK_STREAM_);
  if (s.is_err()) return Err{s.take_error()};
  const Socket& sk = s.value();
  // Without SO_REUSEADDR a restarted server could not bind its port while
  // connections of its previous run sit in TIME_WAIT.
  auto o = sk.setsockopt_int(so::SOL_SOCKET_, so::SO_REUSEADDR_, 1);
  if (o.is_err()) return Err{o.take_error()};
  // The reuse option has to be set before this call, because bind is where the kernel checks for
  // address conflicts.
  auto b = sk.bind(addr);
  if (b.is_err()) return Err{b.take_error()};
  // 128 is the requested backlog, the number of connections that may wait for accept.
  auto l = sk.listen(128);
  if (l.is_err()) return Err{l.take_error()};
  return TcpListener(s.take_value());
}

io::Result<Accepted> TcpListener::accept() const {
  // Only the family needs a value up front: it is read even if the kernel
  // reports a length too short to cover it.
  sock::SockaddrStorage storage;
  storage.ss_family = 0;
  // Goes in as the room available and comes back as the length the kernel reports, which the
  // decoding below relies on.
  u32 len = sizeof storage;
  auto s = inner_.accept(&storage, &len);
  if (s.is_err()) return Err{s.take_error()};
  auto a = sock::socket_addr_from_c(storage, len);
  if (a.is_err()) return Err{a.take_error()};
  return Accepted{TcpStream(s.take_value()), a.value()};
}

}  // namespace orva::net::tcp

namespace orva::fmt {

Result Debug<net::TcpStream>::fmt(const net::TcpStream& s, Formatter& f) {
  auto b = f.debug_struct("TcpStream");
  auto local = s.local_addr();
  // An address that cannot be read is left out instead of failing the output, so an unconnected
  // stream can still show its fd.
  if (local.is_ok()) b.field("addr", DynDebug::of(local.value()));
  auto peer = s.peer_addr();
  if (peer.is_ok()) b.field("peer", DynDebug::of(peer.value()));
  i32 fd = s.as_raw_fd();
  b.field("fd", DynDebug::of(fd));
  return b.finish();
}

Result Debug<net::TcpListener>::fmt(const net::TcpListener& l, Formatter& f) {
  auto b = f.debug_struct("TcpListener");
  auto local = l.local_addr();
  if (local.is_ok()) b.field("addr", DynDebug::of(local.value()));
  i32 fd = l.as_raw_fd();
  b.field("fd", DynDebug::of(fd));
  return b.finish();
}

}  // namespace orva::fmt

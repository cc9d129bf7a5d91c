/*
 * Listens for Unix stream connections and hands them out as streams. Binding creates the socket,
 * binds it and starts listening before wrapping it, so a UnixListener from here is ready to
 * accept.
 */
#include <orva/os/unix/net/listener.hpp>

#include "hosted/os/unix/net/common.hpp"

namespace orva::os::unix::net::listener {

namespace sock = sys::net::connection::socket;

orva::io::Result<UnixListener> UnixListener::bind_addr(const SocketAddr& addr) {
  auto s = Socket::new_(sock::AF_UNIX_, sock::SOCK_STREAM_);
  if (s.is_err()) return Err{s.take_error()};
  auto b = s.value().bind_raw(&addr.raw(), addr.len());
  if (b.is_err()) return Err{b.take_error()};
  // -1 asks for the kernel's ceiling (somaxconn).
  auto l = s.value().listen(-1);
  if (l.is_err()) return Err{l.take_error()};
  return UnixListener(s.take_value());
}

orva::io::Result<Accepted> UnixListener::accept() const {
  addr::SockaddrUn raw{};
  // Tells accept how much room raw has, and afterwards holds the length of the client's address.
  u32 len = sizeof raw;
  auto s = inner_.accept(&raw, &len);
  if (s.is_err()) return Err{s.take_error()};
  // Clients seldom bind before connecting, so this is usually an unnamed address.
  auto a = SocketAddr::from_parts(raw, len);
  if (a.is_err()) return Err{a.take_error()};
  return Accepted{UnixStream(s.take_value()), a.value()};
}

orva::io::Result<SocketAddr> UnixListener::local_addr() const {
  return detail::read_addr(inner_, false);
}

}  // namespace orva::os::unix::net::listener

namespace orva::fmt {

Result Debug<os::unix::net::UnixListener>::fmt(const os::unix::net::UnixListener& l, Formatter& f) {
  // A listening socket has no peer, hence the false.
  return os::unix::net::detail::debug_socket(f, "UnixListener", l.as_inner(), false);
}

}  // namespace orva::fmt

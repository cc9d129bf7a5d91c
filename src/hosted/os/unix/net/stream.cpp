/*
 * Creates Unix stream sockets, by connecting to an address or as a connected pair, and reads back
 * their addresses. A socket is wrapped in UnixStream after its setup succeeds.
 */
#include <orva/os/unix/net/stream.hpp>

#include "hosted/os/unix/net/common.hpp"

namespace orva::os::unix::net::stream {

namespace sock = sys::net::connection::socket;

orva::io::Result<UnixStream> UnixStream::connect_addr(const SocketAddr& addr) {
  auto s = Socket::new_(sock::AF_UNIX_, sock::SOCK_STREAM_);
  if (s.is_err()) return Err{s.take_error()};
  // The address length goes along because abstract names have no terminator to mark their end.
  auto r = s.value().connect_raw_once(&addr.raw(), addr.len());
  if (r.is_err()) return Err{r.take_error()};
  return UnixStream(s.take_value());
}

orva::io::Result<UnixStream::Pair> UnixStream::pair() {
  // Both ends come connected and without a name, so no listener or path is involved.
  auto p = Socket::new_pair(sock::AF_UNIX_, sock::SOCK_STREAM_);
  if (p.is_err()) return Err{p.take_error()};
  return Pair{UnixStream(std::move(p.value().first)), UnixStream(std::move(p.value().second))};
}

orva::io::Result<SocketAddr> UnixStream::local_addr() const {
  return detail::read_addr(inner_, false);
}
orva::io::Result<SocketAddr> UnixStream::peer_addr() const {
  return detail::read_addr(inner_, true);
}

}  // namespace orva::os::unix::net::stream

namespace orva::fmt {

Result Debug<os::unix::net::UnixStream>::fmt(const os::unix::net::UnixStream& s, Formatter& f) {
  return os::unix::net::detail::debug_socket(f, "UnixStream", s.as_inner(), true);
}

}  // namespace orva::fmt

// Shared by the local socket kinds: their addresses read back from the
// kernel, and the Debug fields they have in common.
#pragma once

#include <orva/fmt/builders.hpp>
#include <orva/os/unix/net/addr.hpp>
#include <orva/sys/fd/unix.hpp>
#include <orva/sys/net/connection/socket/unix.hpp>

namespace orva::os::unix::net::detail {

using sys::net::connection::socket::unix::Socket;

// getsockname or getpeername into 110 bytes, then from_parts.
inline orva::io::Result<SocketAddr> read_addr(const Socket& s, bool peer) {
  addr::SockaddrUn raw{};
  u32 len = sizeof raw;
  auto r = peer ? s.peer_addr_raw(&raw, &len) : s.socket_addr_raw(&raw, &len);
  if (r.is_err()) return Err{r.take_error()};
  return SocketAddr::from_parts(raw, len);
}

// fd, then local and peer when they can be read.
inline fmt::Result debug_socket(fmt::Formatter& f, Str name, const Socket& s, bool with_peer) {
  auto b = f.debug_struct(name);
  b.field("fd", fmt::DynDebug::of(s.as_inner()));
  auto local = read_addr(s, false);
  if (local.is_ok()) b.field("local", fmt::DynDebug::of(local.value()));
  if (with_peer) {
    auto peer = read_addr(s, true);
    if (peer.is_ok()) b.field("peer", fmt::DynDebug::of(peer.value()));
  }
  return b.finish();
}

}  // namespace orva::os::unix::net::detail

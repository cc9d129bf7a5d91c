// Local datagram sockets: bound to a path or an abstract name, unbound, or
// one end of a pair; datagrams keep their boundaries and may carry
// descriptors and credentials.
//
//   auto d = os::unix::net::UnixDatagram::bind("/run/demo.dgram");
//   d.value().send_to(Bytes("ping", 4), "/run/peer.dgram");
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/net/shutdown.hpp>
#include <orva/os/unix/net/addr.hpp>
#include <orva/os/unix/net/ancillary.hpp>
#include <orva/path.hpp>
#include <orva/support/option.hpp>
#include <orva/sys/net/connection/socket/unix.hpp>
#include <orva/time.hpp>

namespace orva::os::unix::net::datagram {

using addr::sockaddr_un;
using orva::net::Shutdown;
using sys::net::connection::socket::unix::Socket;
using time::Duration;
namespace so = sys::net::connection::socket::unix;

// A byte count and the sender.
struct RecvFrom {
  // Zero can mean an empty datagram, which is a valid message and not an end of stream.
  usize n;
  SocketAddr addr;
};

// The object holds nothing but the socket. Sends, receives and option setters are const because
// they change state in the kernel, not the descriptor number held here.
class UnixDatagram {
 public:
  explicit UnixDatagram(Socket s) : inner_(static_cast<Socket&&>(s)) {}
  // Nothing here checks that fd is a datagram socket; the caller must know that and gives up
  // ownership of it.
  static UnixDatagram from_raw_fd(fd::RawFd fd) { return UnixDatagram(Socket::from_raw_fd(fd)); }

  // socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC).
  ORVA_EXPORT static orva::io::Result<UnixDatagram> unbound();
  ORVA_EXPORT static orva::io::Result<UnixDatagram> bind_addr(const SocketAddr& addr);
  // The path is turned into an address before any socket exists, so a rejected path returns its
  // error with no descriptor to close.
  static orva::io::Result<UnixDatagram> bind(path::Path p) {
    auto a = sockaddr_un(p.as_bytes());
    if (a.is_err()) return Err{a.take_error()};
    return bind_addr(a.value());
  }
  // Only declared here: it holds two UnixDatagram by value, and the class is incomplete until its
  // closing brace.
  struct Pair;
  ORVA_EXPORT static orva::io::Result<Pair> pair();

  ORVA_EXPORT orva::io::Result<void> connect_addr(const SocketAddr& addr) const;
  // Sets the default peer that send uses. A path that cannot be converted returns early and leaves
  // an earlier peer in place.
  orva::io::Result<void> connect(path::Path p) const {
    auto a = sockaddr_un(p.as_bytes());
    if (a.is_err()) return Err{a.take_error()};
    return connect_addr(a.value());
  }
  // sendto(..., MSG_NOSIGNAL, ...).
  ORVA_EXPORT orva::io::Result<usize> send_to_addr(Bytes buf, const SocketAddr& addr) const;
  // Builds the address again on each call; for many sends to one peer, build a SocketAddr once and
  // call send_to_addr.
  orva::io::Result<usize> send_to(Bytes buf, path::Path p) const {
    auto a = sockaddr_un(p.as_bytes());
    if (a.is_err()) return Err{a.take_error()};
    return send_to_addr(buf, a.value());
  }
  // Passes no address, so the socket needs a peer first, from connect or from pair.
  orva::io::Result<usize> send(Bytes buf) const { return inner_.write(buf); }
  // A datagram longer than buf loses its tail: with 10 bytes queued and room for 4, the next call
  // starts at the following datagram, not at byte 4.
  orva::io::Result<usize> recv(MutBytes buf) const { return inner_.read(buf); }
  // Leaves the datagram queued, so the next receive sees it again.
  orva::io::Result<usize> peek(MutBytes buf) const { return inner_.peek(buf); }
  ORVA_EXPORT orva::io::Result<RecvFrom> recv_from(MutBytes buf) const;
  ORVA_EXPORT orva::io::Result<RecvFrom> peek_from(MutBytes buf) const;

  // Two separate flags report loss: the result's truncated is about the datagram's bytes,
  // ancillary.truncated() about the control data.
  orva::io::Result<ancillary::RecvAncillary> recv_vectored_with_ancillary(
      Slice<orva::io::IoSliceMut> bufs, SocketAncillary& ancillary) const {
    return ancillary::recv_vectored_with_ancillary(inner_, bufs, ancillary);
  }
  orva::io::Result<ancillary::RecvAncillaryFrom> recv_vectored_with_ancillary_from(
      Slice<orva::io::IoSliceMut> bufs, SocketAncillary& ancillary) const {
    return ancillary::recv_vectored_with_ancillary_from(inner_, bufs, ancillary);
  }
  orva::io::Result<usize> send_vectored_with_ancillary(Slice<const orva::io::IoSlice> bufs,
                                                       SocketAncillary& ancillary) const {
    // None leaves the destination to the connected peer.
    return ancillary::send_vectored_with_ancillary_to(inner_, bufs, ancillary, None);
  }
  orva::io::Result<usize> send_vectored_with_ancillary_to(Slice<const orva::io::IoSlice> bufs,
                                                          SocketAncillary& ancillary,
                                                          path::Path p) const {
    // The raw path bytes go down unconverted; the callee builds the address, so a bad path is
    // reported by that call and not by a check here.
    return ancillary::send_vectored_with_ancillary_to(inner_, bufs, ancillary, p.as_bytes());
  }

  orva::io::Result<UnixDatagram> try_clone() const {
    auto r = inner_.try_clone();
    if (r.is_err()) return Err{r.take_error()};
    return UnixDatagram(r.take_value());
  }
  ORVA_EXPORT orva::io::Result<SocketAddr> local_addr() const;
  ORVA_EXPORT orva::io::Result<SocketAddr> peer_addr() const;
  orva::io::Result<void> set_read_timeout(Option<Duration> d) const {
    // The option constant alone picks the direction; the write variant differs only in that
    // argument.
    return inner_.set_timeout(d, so::SO_RCVTIMEO_);
  }
  orva::io::Result<void> set_write_timeout(Option<Duration> d) const {
    return inner_.set_timeout(d, so::SO_SNDTIMEO_);
  }
  orva::io::Result<Option<Duration>> read_timeout() const {
    return inner_.timeout(so::SO_RCVTIMEO_);
  }
  orva::io::Result<Option<Duration>> write_timeout() const {
    return inner_.timeout(so::SO_SNDTIMEO_);
  }
  orva::io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }
  // Two layers to check: the outer Result says whether the query worked, the Option holds the
  // error it found.
  orva::io::Result<Option<orva::io::Error>> take_error() const { return inner_.take_error(); }
  orva::io::Result<void> shutdown(Shutdown how) const { return inner_.shutdown(how); }
  // Must be on at the receiver for credentials to arrive as control messages. One such message
  // needs cmsg_space(12) = 16 + 16 = 32 bytes of ancillary buffer.
  orva::io::Result<void> set_passcred(bool on) const {
    return inner_.setsockopt_bool(so::SOL_SOCKET_, so::SO_PASSCRED_, on);
  }
  orva::io::Result<bool> passcred() const {
    return inner_.getsockopt_bool(so::SOL_SOCKET_, so::SO_PASSCRED_);
  }
  orva::io::Result<void> set_mark(u32 mark) const {
    // The cast keeps all 32 bits: mark 0xFFFFFFFF travels as -1 and the kernel reads it back
    // unsigned.
    return inner_.setsockopt_int(so::SOL_SOCKET_, so::SO_MARK_, static_cast<i32>(mark));
  }

  const Socket& as_inner() const { return inner_; }
  // Ownership stays with this object, so the number must not be closed by the caller or used after
  // the object is gone.
  fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
  fd::BorrowedFd as_fd() const { return inner_.as_fd(); }
  // Callable only on an rvalue, as in std::move(d).into_raw_fd(); the caller then has to close the
  // descriptor.
  fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(inner_).into_raw_fd(); }

 private:
  Socket inner_;
};
// The wrapper must stay the size of a bare descriptor; another data member or a virtual method
// fails here.
static_assert(sizeof(UnixDatagram) == 4);

struct UnixDatagram::Pair {
  UnixDatagram first;
  UnixDatagram second;
};

}  // namespace orva::os::unix::net::datagram

namespace orva::os::unix::net {
using datagram::UnixDatagram;
}  // namespace orva::os::unix::net

namespace orva::fmt {
// UnixDatagram { fd: FileDesc(N), local: ..., peer: ... }.
template <>
struct Debug<os::unix::net::UnixDatagram> {
  ORVA_EXPORT static Result fmt(const os::unix::net::UnixDatagram& d, Formatter& f);
};
}  // namespace orva::fmt

// Connected local stream sockets: a reader and a writer like a TCP stream,
// plus peer credentials and descriptor passing.
//
//   auto s = os::unix::net::UnixStream::connect("/run/demo.sock");
//   auto [a, b] = os::unix::net::UnixStream::pair().take_value();
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/borrowed_buf.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/net/shutdown.hpp>
#include <orva/os/unix/net/addr.hpp>
#include <orva/os/unix/net/ancillary.hpp>
#include <orva/os/unix/net/ucred.hpp>
#include <orva/path.hpp>
#include <orva/support/option.hpp>
#include <orva/sys/net/connection/socket/unix.hpp>
#include <orva/time.hpp>

namespace orva::os::unix::net::stream {

using addr::sockaddr_un;
using orva::net::Shutdown;
using sys::net::connection::socket::unix::Socket;
using time::Duration;
namespace so = sys::net::connection::socket::unix;

class UnixStream {
 public:
  explicit UnixStream(Socket s) : inner_(static_cast<Socket&&>(s)) {}
  // Nothing here checks that fd is a connected stream socket; the caller vouches for it and hands
  // over ownership.
  static UnixStream from_raw_fd(fd::RawFd fd) { return UnixStream(Socket::from_raw_fd(fd)); }

  // socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC), connect; a failure closes
  // the socket.
  ORVA_EXPORT static orva::io::Result<UnixStream> connect_addr(const SocketAddr& addr);
  static orva::io::Result<UnixStream> connect(path::Path p) {
    auto a = sockaddr_un(p.as_bytes());
    // Returns before a socket is created, so a rejected path leaves nothing to clean up.
    if (a.is_err()) return Err{a.take_error()};
    return connect_addr(a.value());
  }
  // Defined after the class, since its two UnixStream members need the complete type.
  struct Pair;
  // socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC).
  ORVA_EXPORT static orva::io::Result<Pair> pair();

  orva::io::Result<UnixStream> try_clone() const {
    // The clone is moved out of the result into a new UnixStream; on failure this stream is left
    // as it was.
    auto r = inner_.try_clone();
    if (r.is_err()) return Err{r.take_error()};
    return UnixStream(r.take_value());
  }
  ORVA_EXPORT orva::io::Result<SocketAddr> local_addr() const;
  ORVA_EXPORT orva::io::Result<SocketAddr> peer_addr() const;
  // A snapshot from connection time: it does not follow later changes of user or a descriptor
  // handed to another process. For credentials per message use set_passcred.
  orva::io::Result<ucred::UCred> peer_cred() const { return ucred::peer_cred(inner_); }

  orva::io::Result<void> set_read_timeout(Option<Duration> d) const {
    return inner_.set_timeout(d, so::SO_RCVTIMEO_);
  }
  orva::io::Result<void> set_write_timeout(Option<Duration> d) const {
    return inner_.set_timeout(d, so::SO_SNDTIMEO_);
  }
  orva::io::Result<Option<Duration>> read_timeout() const {
    // The outer Result is the outcome of the query, the Option the timeout itself.
    return inner_.timeout(so::SO_RCVTIMEO_);
  }
  orva::io::Result<Option<Duration>> write_timeout() const {
    return inner_.timeout(so::SO_SNDTIMEO_);
  }
  orva::io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }
  orva::io::Result<Option<orva::io::Error>> take_error() const { return inner_.take_error(); }
  // Acts on the connection, not on the descriptor, which stays open until this object gives it up.
  orva::io::Result<void> shutdown(Shutdown how) const { return inner_.shutdown(how); }
  // The bytes stay queued and the next read returns them again.
  orva::io::Result<usize> peek(MutBytes buf) const { return inner_.peek(buf); }
  // Linux extensions: receive the sender's credentials with each message;
  // the packet mark.
  orva::io::Result<void> set_passcred(bool on) const {
    return inner_.setsockopt_bool(so::SOL_SOCKET_, so::SO_PASSCRED_, on);
  }
  orva::io::Result<bool> passcred() const {
    return inner_.getsockopt_bool(so::SOL_SOCKET_, so::SO_PASSCRED_);
  }
  orva::io::Result<void> set_mark(u32 mark) const {
    // A bit-preserving cast, so marks of 0x80000000 and above pass through as negative numbers
    // unchanged.
    return inner_.setsockopt_int(so::SOL_SOCKET_, so::SO_MARK_, static_cast<i32>(mark));
  }

  // Descriptors that arrive are left in ancillary for the caller to adopt or close. Two of them
  // need cmsg_space(8) = 16 + 8 = 24 bytes of buffer, three need 32.
  orva::io::Result<usize> recv_vectored_with_ancillary(Slice<orva::io::IoSliceMut> bufs,
                                                       SocketAncillary& ancillary) const {
    auto r = ancillary::recv_vectored_with_ancillary(inner_, bufs, ancillary);
    if (r.is_err()) return Err{r.take_error()};
    // The datagram truncation flag is dropped, as a byte stream has no message to cut short: what
    // did not fit stays queued. Lost control data still shows in ancillary.truncated().
    return r.value().n;
  }
  orva::io::Result<usize> send_vectored_with_ancillary(Slice<const orva::io::IoSlice> bufs,
                                                       SocketAncillary& ancillary) const {
    // No path is given because a connected stream already has its peer. After a short send, clear
    // ancillary before sending the rest, or the same descriptors go out twice.
    return ancillary::send_vectored_with_ancillary_to(inner_, bufs, ancillary, None);
  }

  // The reader and writer members.
  orva::io::Result<usize> read(MutBytes buf) const { return inner_.read(buf); }
  // Returns no count; the caller learns how much arrived from the cursor's buffer.
  orva::io::Result<void> read_buf(orva::io::BorrowedCursor c) const { return inner_.read_buf(c); }
  orva::io::Result<usize> read_vectored(Slice<orva::io::IoSliceMut> bufs) const {
    return inner_.read_vectored(bufs);
  }
  // Constant, because read_vectored hands the whole list of buffers to the socket.
  bool is_read_vectored() const { return true; }
  // May accept fewer bytes than given: if 6 of 10 are taken, the caller continues from byte 6.
  orva::io::Result<usize> write(Bytes buf) const { return inner_.write(buf); }
  orva::io::Result<usize> write_vectored(Slice<const orva::io::IoSlice> bufs) const {
    return inner_.write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  // This object buffers nothing, so there is nothing to push out; success does not mean the peer
  // has read the data.
  orva::io::Result<void> flush() const { return {}; }

  const Socket& as_inner() const { return inner_; }
  fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
  fd::BorrowedFd as_fd() const { return inner_.as_fd(); }
  // Needs an rvalue, and leaves closing the descriptor to the caller.
  fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(inner_).into_raw_fd(); }

 private:
  Socket inner_;
};
static_assert(sizeof(UnixStream) == 4);

// Public members in this order let a structured binding take both ends; each end owns its own
// descriptor.
struct UnixStream::Pair {
  UnixStream first;
  UnixStream second;
};

}  // namespace orva::os::unix::net::stream

namespace orva::os::unix::net {
using stream::UnixStream;
}  // namespace orva::os::unix::net

namespace orva::fmt {
// UnixStream { fd: FileDesc(N), local: ..., peer: ... }, each address only
// when it can be read.
template <>
struct Debug<os::unix::net::UnixStream> {
  ORVA_EXPORT static Result fmt(const os::unix::net::UnixStream& s, Formatter& f);
};
}  // namespace orva::fmt

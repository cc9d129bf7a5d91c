// The socket object: one owned descriptor, close-on-exec from its creation,
// with the operations every socket kind shares. Internet and local sockets
// both sit on it; addresses go in and out in the kernel's own form, so this
// layer does not care about the family.
#pragma once

#include <orva/config.hpp>
#include <orva/io/borrowed_buf.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/net/shutdown.hpp>
#include <orva/net/socket_addr.hpp>
#include <orva/support/option.hpp>
#include <orva/support/slice.hpp>
#include <orva/sys/fd/unix.hpp>
#include <orva/sys/net/connection/socket.hpp>
#include <orva/time.hpp>

namespace orva::sys::net::connection::socket::unix {

using fd::unix::FileDesc;
using orva::net::Shutdown;
using orva::os::fd::BorrowedFd;
using orva::os::fd::RawFd;
using orva::time::Duration;

// Option levels and names, as the Linux headers number them.
inline constexpr i32 SOL_SOCKET_ = 1;
inline constexpr i32 IPPROTO_IP_ = 0;
inline constexpr i32 IPPROTO_TCP_ = 6;
inline constexpr i32 IPPROTO_IPV6_ = 41;
inline constexpr i32 SO_REUSEADDR_ = 2;
inline constexpr i32 SO_ERROR_ = 4;
inline constexpr i32 SO_BROADCAST_ = 6;
inline constexpr i32 SO_KEEPALIVE_ = 9;
inline constexpr i32 SO_LINGER_ = 13;
inline constexpr i32 SO_PASSCRED_ = 16;
inline constexpr i32 SO_PEERCRED_ = 17;
inline constexpr i32 SO_RCVTIMEO_ = 20;
inline constexpr i32 SO_SNDTIMEO_ = 21;
inline constexpr i32 SO_MARK_ = 36;
inline constexpr i32 TCP_NODELAY_ = 1;
inline constexpr i32 TCP_DEFER_ACCEPT_ = 9;
inline constexpr i32 TCP_QUICKACK_ = 12;
inline constexpr i32 IP_TTL_ = 2;
inline constexpr i32 IP_MULTICAST_TTL_ = 33;
inline constexpr i32 IP_MULTICAST_LOOP_ = 34;
inline constexpr i32 IP_ADD_MEMBERSHIP_ = 35;
inline constexpr i32 IP_DROP_MEMBERSHIP_ = 36;
inline constexpr i32 IPV6_MULTICAST_LOOP_ = 19;
inline constexpr i32 IPV6_JOIN_GROUP_ = 20;
inline constexpr i32 IPV6_LEAVE_GROUP_ = 21;
inline constexpr i32 IPV6_V6ONLY_ = 26;
inline constexpr i32 MSG_PEEK_ = 2;

class Socket;

struct SocketPair;

// A byte count and the address it came from.
struct RecvFrom {
  usize n;
  SocketAddr addr;
};

class Socket {
 public:
  explicit Socket(FileDesc fd) : fd_(static_cast<FileDesc&&>(fd)) {}
  static Socket from_raw_fd(RawFd fd) { return Socket(FileDesc::from_raw_fd(fd)); }

  // socket(family, ty | SOCK_CLOEXEC, 0).
  ORVA_EXPORT static orva::io::Result<Socket> new_(i32 family, i32 ty);
  static orva::io::Result<Socket> new_for(const SocketAddr& addr, i32 ty) {
    return new_(addr.is_ipv4() ? AF_INET_ : AF_INET6_, ty);
  }
  // socketpair(family, ty | SOCK_CLOEXEC, 0).
  ORVA_EXPORT static orva::io::Result<SocketPair> new_pair(i32 family, i32 ty);

  // connect, repeated on EINTR; EISCONN (a retry finding the connection
  // made) counts as success.
  ORVA_EXPORT orva::io::Result<void> connect_raw(const void* addr, u32 len) const;
  // connect once, EINTR going to the caller.
  ORVA_EXPORT orva::io::Result<void> connect_raw_once(const void* addr, u32 len) const;
  orva::io::Result<void> connect(const SocketAddr& addr) const {
    auto c = socket_addr_to_c(addr);
    return connect_raw(c.as_ptr(), c.len);
  }
  // Non-blocking connect, then poll for writability until the time-out; the
  // socket's pending error decides a hang-up. A zero time-out is "cannot
  // set a 0 duration timeout", running out is "connection timed out".
  ORVA_EXPORT orva::io::Result<void> connect_timeout(const SocketAddr& addr,
                                                     Duration timeout) const;
  ORVA_EXPORT orva::io::Result<void> bind_raw(const void* addr, u32 len) const;
  orva::io::Result<void> bind(const SocketAddr& addr) const {
    auto c = socket_addr_to_c(addr);
    return bind_raw(c.as_ptr(), c.len);
  }
  ORVA_EXPORT orva::io::Result<void> listen(i32 backlog) const;
  // accept4(..., SOCK_CLOEXEC), repeated on EINTR; the peer's address lands
  // in `addr`, its length in `*len` (which holds the room on entry).
  ORVA_EXPORT orva::io::Result<Socket> accept(void* addr, u32* len) const;

  // recv(fd, buf, len, flags).
  ORVA_EXPORT orva::io::Result<usize> recv_with_flags(MutBytes buf, i32 flags) const;
  orva::io::Result<usize> read(MutBytes buf) const { return recv_with_flags(buf, 0); }
  orva::io::Result<usize> peek(MutBytes buf) const { return recv_with_flags(buf, MSG_PEEK_); }
  ORVA_EXPORT orva::io::Result<void> read_buf(orva::io::BorrowedCursor cursor) const;
  orva::io::Result<usize> read_vectored(Slice<orva::io::IoSliceMut> bufs) const {
    return fd_.read_vectored(bufs);
  }
  bool is_read_vectored() const { return true; }
  // recvfrom with flags 0 or MSG_PEEK; the address in the kernel's form.
  ORVA_EXPORT orva::io::Result<usize> recv_from_raw(MutBytes buf, i32 flags, void* addr,
                                                    u32* len) const;
  ORVA_EXPORT orva::io::Result<RecvFrom> recv_from(MutBytes buf) const;
  ORVA_EXPORT orva::io::Result<RecvFrom> peek_from(MutBytes buf) const;

  // send(fd, buf, len, MSG_NOSIGNAL): a closed peer is EPIPE, not SIGPIPE.
  ORVA_EXPORT orva::io::Result<usize> write(Bytes buf) const;
  // writev, which takes no flags.
  orva::io::Result<usize> write_vectored(Slice<const orva::io::IoSlice> bufs) const {
    return fd_.write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  // sendto(..., MSG_NOSIGNAL, addr, len).
  ORVA_EXPORT orva::io::Result<usize> send_to_raw(Bytes buf, const void* addr, u32 len) const;
  orva::io::Result<usize> send_to(Bytes buf, const SocketAddr& addr) const {
    auto c = socket_addr_to_c(addr);
    return send_to_raw(buf, c.as_ptr(), c.len);
  }

  // SO_RCVTIMEO or SO_SNDTIMEO: none disables, a zero duration is refused,
  // anything below a microsecond becomes one.
  ORVA_EXPORT orva::io::Result<void> set_timeout(Option<Duration> d, i32 kind) const;
  ORVA_EXPORT orva::io::Result<Option<Duration>> timeout(i32 kind) const;
  ORVA_EXPORT orva::io::Result<void> shutdown(Shutdown how) const;
  // SO_LINGER in whole seconds; the fraction is dropped.
  ORVA_EXPORT orva::io::Result<void> set_linger(Option<Duration> d) const;
  ORVA_EXPORT orva::io::Result<Option<Duration>> linger() const;
  orva::io::Result<void> set_nonblocking(bool on) const { return fd_.set_nonblocking(on); }
  // The pending error (SO_ERROR), cleared by reading it.
  ORVA_EXPORT orva::io::Result<Option<orva::io::Error>> take_error() const;

  ORVA_EXPORT orva::io::Result<void> setsockopt_raw(i32 level, i32 name, const void* value,
                                                    u32 len) const;
  ORVA_EXPORT orva::io::Result<void> getsockopt_raw(i32 level, i32 name, void* value,
                                                    u32* len) const;
  ORVA_EXPORT orva::io::Result<void> setsockopt_int(i32 level, i32 name, i32 value) const;
  ORVA_EXPORT orva::io::Result<i32> getsockopt_int(i32 level, i32 name) const;
  orva::io::Result<void> setsockopt_bool(i32 level, i32 name, bool on) const {
    return setsockopt_int(level, name, on ? 1 : 0);
  }
  orva::io::Result<bool> getsockopt_bool(i32 level, i32 name) const {
    auto r = getsockopt_int(level, name);
    if (r.is_err()) return Err{r.take_error()};
    return r.value() != 0;
  }
  orva::io::Result<void> set_nodelay(bool on) const {
    return setsockopt_bool(IPPROTO_TCP_, TCP_NODELAY_, on);
  }
  orva::io::Result<bool> nodelay() const { return getsockopt_bool(IPPROTO_TCP_, TCP_NODELAY_); }

  // getsockname / getpeername in the kernel's form.
  ORVA_EXPORT orva::io::Result<void> socket_addr_raw(void* addr, u32* len) const;
  ORVA_EXPORT orva::io::Result<void> peer_addr_raw(void* addr, u32* len) const;
  ORVA_EXPORT orva::io::Result<SocketAddr> socket_addr() const;
  ORVA_EXPORT orva::io::Result<SocketAddr> peer_addr() const;

  orva::io::Result<Socket> try_clone() const {
    auto r = fd_.try_clone();
    if (r.is_err()) return Err{r.take_error()};
    return Socket(r.take_value());
  }

  RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  BorrowedFd as_fd() const { return fd_.as_fd(); }
  const FileDesc& as_inner() const { return fd_; }
  RawFd into_raw_fd() && { return static_cast<FileDesc&&>(fd_).into_raw_fd(); }

 private:
  FileDesc fd_;
};
static_assert(sizeof(Socket) == 4);

struct SocketPair {
  Socket first;
  Socket second;
};

}  // namespace orva::sys::net::connection::socket::unix

// TCP streams and listeners over one socket each. A stream is a reader and
// a writer in the library's I/O interfaces (BufReader<TcpStream>,
// BufWriter<TcpStream>, io::as_dyn_read), and its reads and writes are
// single system calls, so a stream and its try_clone may be used from two
// threads at once.
//
//   auto listener = net::TcpListener::bind("127.0.0.1:0");
//   auto stream = net::TcpStream::connect("localhost", 8080);
//   auto quick = net::TcpStream::connect_timeout(addr, time::Duration::from_millis(200));
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/borrowed_buf.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/net/shutdown.hpp>
#include <orva/net/socket_addr.hpp>
#include <orva/net/socket_addrs.hpp>
#include <orva/support/option.hpp>
#include <orva/sys/net/connection/socket/unix.hpp>
#include <orva/time.hpp>

namespace orva::net::tcp {

using sys::net::connection::socket::unix::Socket;
using time::Duration;
namespace so = sys::net::connection::socket::unix;

class TcpListener;

class TcpStream {
 public:
  explicit TcpStream(Socket s) : inner_(static_cast<Socket&&>(s)) {}
  static TcpStream from_raw_fd(os::fd::RawFd fd) { return TcpStream(Socket::from_raw_fd(fd)); }

  // One address: a stream socket, then connect (EINTR retried). A failure
  // closes the socket.
  ORVA_EXPORT static io::Result<TcpStream> connect_addr(const SocketAddr& addr);
  // Any address source (see socket_addrs.hpp); each address is tried in
  // turn and the last error reported.
  template <typename... A>
  static io::Result<TcpStream> connect(const A&... source) {
    return each_addr([](const SocketAddr& a) { return connect_addr(a); }, source...);
  }
  // A zero time-out is "cannot set a 0 duration timeout"; running out is
  // "connection timed out"; a refused connection is the kernel's error.
  ORVA_EXPORT static io::Result<TcpStream> connect_timeout(const SocketAddr& addr,
                                                           Duration timeout);

  io::Result<SocketAddr> peer_addr() const { return inner_.peer_addr(); }
  io::Result<SocketAddr> local_addr() const { return inner_.socket_addr(); }
  io::Result<void> shutdown(Shutdown how) const { return inner_.shutdown(how); }
  io::Result<TcpStream> try_clone() const {
    auto r = inner_.try_clone();
    if (r.is_err()) return Err{r.take_error()};
    return TcpStream(r.take_value());
  }

  io::Result<void> set_read_timeout(Option<Duration> d) const {
    return inner_.set_timeout(d, so::SO_RCVTIMEO_);
  }
  io::Result<void> set_write_timeout(Option<Duration> d) const {
    return inner_.set_timeout(d, so::SO_SNDTIMEO_);
  }
  io::Result<Option<Duration>> read_timeout() const { return inner_.timeout(so::SO_RCVTIMEO_); }
  io::Result<Option<Duration>> write_timeout() const { return inner_.timeout(so::SO_SNDTIMEO_); }

  io::Result<usize> peek(MutBytes buf) const { return inner_.peek(buf); }
  io::Result<void> set_linger(Option<Duration> d) const { return inner_.set_linger(d); }
  io::Result<Option<Duration>> linger() const { return inner_.linger(); }
  io::Result<void> set_nodelay(bool on) const { return inner_.set_nodelay(on); }
  io::Result<bool> nodelay() const { return inner_.nodelay(); }
  io::Result<void> set_keepalive(bool on) const {
    return inner_.setsockopt_bool(so::SOL_SOCKET_, so::SO_KEEPALIVE_, on);
  }
  io::Result<bool> keepalive() const {
    return inner_.getsockopt_bool(so::SOL_SOCKET_, so::SO_KEEPALIVE_);
  }
  io::Result<void> set_ttl(u32 ttl) const {
    return inner_.setsockopt_int(so::IPPROTO_IP_, so::IP_TTL_, static_cast<i32>(ttl));
  }
  io::Result<u32> ttl() const {
    auto r = inner_.getsockopt_int(so::IPPROTO_IP_, so::IP_TTL_);
    if (r.is_err()) return Err{r.take_error()};
    return static_cast<u32>(r.value());
  }
  // Linux extensions.
  io::Result<void> set_quickack(bool on) const {
    return inner_.setsockopt_bool(so::IPPROTO_TCP_, so::TCP_QUICKACK_, on);
  }
  io::Result<bool> quickack() const {
    return inner_.getsockopt_bool(so::IPPROTO_TCP_, so::TCP_QUICKACK_);
  }
  io::Result<void> set_deferaccept(u32 secs) const {
    return inner_.setsockopt_int(so::IPPROTO_TCP_, so::TCP_DEFER_ACCEPT_, static_cast<i32>(secs));
  }
  io::Result<u32> deferaccept() const {
    auto r = inner_.getsockopt_int(so::IPPROTO_TCP_, so::TCP_DEFER_ACCEPT_);
    if (r.is_err()) return Err{r.take_error()};
    return static_cast<u32>(r.value());
  }
  io::Result<Option<io::Error>> take_error() const { return inner_.take_error(); }
  io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }

  // The reader and writer members.
  io::Result<usize> read(MutBytes buf) const { return inner_.read(buf); }
  io::Result<void> read_buf(io::BorrowedCursor c) const { return inner_.read_buf(c); }
  io::Result<usize> read_vectored(Slice<io::IoSliceMut> bufs) const {
    return inner_.read_vectored(bufs);
  }
  bool is_read_vectored() const { return true; }
  io::Result<usize> write(Bytes buf) const { return inner_.write(buf); }
  io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) const {
    return inner_.write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  io::Result<void> flush() const { return {}; }

  const Socket& as_inner() const { return inner_; }
  os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return inner_.as_fd(); }
  os::fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(inner_).into_raw_fd(); }

 private:
  Socket inner_;
};
static_assert(sizeof(TcpStream) == 4);

// The peer's stream and address.
struct Accepted {
  TcpStream stream;
  SocketAddr addr;
};

class Incoming;
class IntoIncoming;

class TcpListener {
 public:
  explicit TcpListener(Socket s) : inner_(static_cast<Socket&&>(s)) {}
  static TcpListener from_raw_fd(os::fd::RawFd fd) { return TcpListener(Socket::from_raw_fd(fd)); }

  // One address: a stream socket with SO_REUSEADDR, bound, listening with a
  // backlog of 128.
  ORVA_EXPORT static io::Result<TcpListener> bind_addr(const SocketAddr& addr);
  template <typename... A>
  static io::Result<TcpListener> bind(const A&... source) {
    return each_addr([](const SocketAddr& a) { return bind_addr(a); }, source...);
  }

  io::Result<SocketAddr> local_addr() const { return inner_.socket_addr(); }
  io::Result<TcpListener> try_clone() const {
    auto r = inner_.try_clone();
    if (r.is_err()) return Err{r.take_error()};
    return TcpListener(r.take_value());
  }
  // accept4 with SOCK_CLOEXEC, repeated on EINTR.
  ORVA_EXPORT io::Result<Accepted> accept() const;
  // An endless sequence of accepted streams (or accept errors).
  inline Incoming incoming() const;
  inline IntoIncoming into_incoming() &&;

  io::Result<void> set_ttl(u32 ttl) const {
    return inner_.setsockopt_int(so::IPPROTO_IP_, so::IP_TTL_, static_cast<i32>(ttl));
  }
  io::Result<u32> ttl() const {
    auto r = inner_.getsockopt_int(so::IPPROTO_IP_, so::IP_TTL_);
    if (r.is_err()) return Err{r.take_error()};
    return static_cast<u32>(r.value());
  }
  io::Result<void> set_only_v6(bool on) const {
    return inner_.setsockopt_bool(so::IPPROTO_IPV6_, so::IPV6_V6ONLY_, on);
  }
  io::Result<bool> only_v6() const {
    return inner_.getsockopt_bool(so::IPPROTO_IPV6_, so::IPV6_V6ONLY_);
  }
  io::Result<Option<io::Error>> take_error() const { return inner_.take_error(); }
  io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }

  const Socket& as_inner() const { return inner_; }
  os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return inner_.as_fd(); }
  os::fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(inner_).into_raw_fd(); }

 private:
  Socket inner_;
};
static_assert(sizeof(TcpListener) == 4);

namespace detail {
// Range-for over an endless accept loop: each dereference accepts once.
template <typename Owner>
struct AcceptIter {
  const Owner* src;
  io::Result<TcpStream> operator*() const { return src->next(); }
  AcceptIter& operator++() { return *this; }
  friend bool operator!=(const AcceptIter&, const AcceptIter&) { return true; }
};
}  // namespace detail

class Incoming {
 public:
  explicit Incoming(const TcpListener& l) : listener_(&l) {}
  io::Result<TcpStream> next() const {
    auto r = listener_->accept();
    if (r.is_err()) return Err{r.take_error()};
    return std::move(r.value().stream);
  }
  detail::AcceptIter<Incoming> begin() const { return {this}; }
  detail::AcceptIter<Incoming> end() const { return {this}; }

 private:
  const TcpListener* listener_;
};

class IntoIncoming {
 public:
  explicit IntoIncoming(TcpListener l) : listener_(std::move(l)) {}
  io::Result<TcpStream> next() const { return Incoming(listener_).next(); }
  detail::AcceptIter<IntoIncoming> begin() const { return {this}; }
  detail::AcceptIter<IntoIncoming> end() const { return {this}; }
  const TcpListener& listener() const { return listener_; }

 private:
  TcpListener listener_;
};

inline Incoming TcpListener::incoming() const { return Incoming(*this); }
inline IntoIncoming TcpListener::into_incoming() && { return IntoIncoming(std::move(*this)); }

}  // namespace orva::net::tcp

namespace orva::net {
using tcp::Accepted;
using tcp::Incoming;
using tcp::IntoIncoming;
using tcp::TcpListener;
using tcp::TcpStream;
}  // namespace orva::net

namespace orva::fmt {
// TcpStream { addr: local, peer: remote, fd: N }, each address only when it
// can be read.
template <>
struct Debug<net::TcpStream> {
  ORVA_EXPORT static Result fmt(const net::TcpStream& s, Formatter& f);
};
// TcpListener { addr: local, fd: N }.
template <>
struct Debug<net::TcpListener> {
  ORVA_EXPORT static Result fmt(const net::TcpListener& l, Formatter& f);
};
}  // namespace orva::fmt

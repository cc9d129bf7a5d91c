// Listening local stream sockets.
//
//   auto l = os::unix::net::UnixListener::bind("/run/demo.sock");
//   auto peer = l.value().accept();
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/os/unix/net/addr.hpp>
#include <orva/os/unix/net/stream.hpp>
#include <orva/path.hpp>
#include <orva/sys/net/connection/socket/unix.hpp>

namespace orva::os::unix::net::listener {

using addr::sockaddr_un;
using stream::UnixStream;
using sys::net::connection::socket::unix::Socket;

// The peer's stream and address.
struct Accepted {
  UnixStream stream;
  SocketAddr addr;
};

class Incoming;

class UnixListener {
 public:
  explicit UnixListener(Socket s) : inner_(static_cast<Socket&&>(s)) {}
  static UnixListener from_raw_fd(fd::RawFd fd) { return UnixListener(Socket::from_raw_fd(fd)); }

  // socket, bind, listen with the kernel's largest backlog.
  ORVA_EXPORT static orva::io::Result<UnixListener> bind_addr(const SocketAddr& addr);
  static orva::io::Result<UnixListener> bind(path::Path p) {
    auto a = sockaddr_un(p.as_bytes());
    if (a.is_err()) return Err{a.take_error()};
    return bind_addr(a.value());
  }

  // accept4 with SOCK_CLOEXEC, repeated on EINTR. A client that did not
  // bind shows up as unnamed.
  ORVA_EXPORT orva::io::Result<Accepted> accept() const;
  inline Incoming incoming() const;

  orva::io::Result<UnixListener> try_clone() const {
    auto r = inner_.try_clone();
    if (r.is_err()) return Err{r.take_error()};
    return UnixListener(r.take_value());
  }
  ORVA_EXPORT orva::io::Result<SocketAddr> local_addr() const;
  orva::io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }
  orva::io::Result<Option<orva::io::Error>> take_error() const { return inner_.take_error(); }

  const Socket& as_inner() const { return inner_; }
  fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
  fd::BorrowedFd as_fd() const { return inner_.as_fd(); }
  fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(inner_).into_raw_fd(); }

 private:
  Socket inner_;
};
static_assert(sizeof(UnixListener) == 4);

// An endless sequence of accepted streams; each dereference accepts once.
class Incoming {
 public:
  explicit Incoming(const UnixListener& l) : listener_(&l) {}
  orva::io::Result<UnixStream> next() const {
    auto r = listener_->accept();
    if (r.is_err()) return Err{r.take_error()};
    return std::move(r.value().stream);
  }
  struct Iter {
    const Incoming* src;
    orva::io::Result<UnixStream> operator*() const { return src->next(); }
    Iter& operator++() { return *this; }
    friend bool operator!=(const Iter&, const Iter&) { return true; }
  };
  Iter begin() const { return {this}; }
  Iter end() const { return {this}; }

 private:
  const UnixListener* listener_;
};

inline Incoming UnixListener::incoming() const { return Incoming(*this); }

}  // namespace orva::os::unix::net::listener

namespace orva::os::unix::net {
using listener::UnixListener;
}  // namespace orva::os::unix::net

namespace orva::fmt {
// UnixListener { fd: FileDesc(N), local: ... }.
template <>
struct Debug<os::unix::net::UnixListener> {
  ORVA_EXPORT static Result fmt(const os::unix::net::UnixListener& l, Formatter& f);
};
}  // namespace orva::fmt

// Helpers for socket tests: loopback addresses, texts of results, the
// process's open descriptor count, and a peer that never answers.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <orva/io/error.hpp>
#include <orva/net/socket_addr.hpp>
#include <orva/net/tcp.hpp>

#include "support/render.hpp"

namespace orva_test {

inline orva::net::SocketAddr v4_loopback(orva::u16 port = 0) {
  return orva::net::SocketAddr(orva::net::SocketAddrV4(orva::net::Ipv4Addr(127, 0, 0, 1), port));
}
inline orva::net::SocketAddr v6_loopback(orva::u16 port = 0) {
  return orva::net::SocketAddr(
      orva::net::SocketAddrV6(orva::net::Ipv6Addr(0, 0, 0, 0, 0, 0, 0, 1), port, 0, 0));
}

inline std::string text(const orva::io::Error& e) { return show<"{}">(e); }

template <typename T>
std::string err_text(const orva::io::Result<T>& r) {
  return r.is_ok() ? std::string("<ok>") : text(r.error());
}

inline int os_code(const orva::io::Error& e) { return e.raw_os_error().value_or(-1); }

// Entries of /proc/self/fd, minus the one opendir itself holds.
inline int open_fd_count() {
  DIR* d = opendir("/proc/self/fd");
  int n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n - 3;  // ".", ".." and the directory's own descriptor
}

inline bool is_cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// A loopback address whose handshakes go unanswered: a raw listener with a
// backlog of 0 whose one queue slot is taken, so further connection
// attempts stay pending for as long as it lives.
class PendingPeer {
 public:
  PendingPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    socklen_t al = sizeof a;
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 0) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &al) == 0;
    port_ = ntohs(a.sin_port);
    if (ok_) {
      auto first = orva::net::TcpStream::connect_addr(addr());
      ok_ = first.is_ok();
      if (ok_) filler_ = std::move(first.value()).into_raw_fd();
    }
  }
  ~PendingPeer() {
    if (filler_ >= 0) ::close(filler_);
    ::close(fd_);
  }
  bool ok() const { return ok_; }
  orva::net::SocketAddr addr() const { return v4_loopback(port_); }

 private:
  int fd_ = -1;
  int filler_ = -1;
  orva::u16 port_ = 0;
  bool ok_ = false;
};

// A port nobody listens on: the kernel gave it to a listener just closed.
inline orva::net::SocketAddr closed_port() {
  auto l = orva::net::TcpListener::bind_addr(v4_loopback());
  return l.value().local_addr().value();
}

}  // namespace orva_test

/*
 * Wraps Linux socket calls as Socket methods that report failure through orva::io::Result. The raw
 * methods take an address pointer and length; typed ones such as recv_from and peer_addr call them
 * on local storage and decode it with socket_addr_from_c. Option methods such as set_timeout and
 * linger go through setsockopt_raw and getsockopt_raw. New descriptors are close-on-exec from
 * creation, and connect_timeout switches the socket to non-blocking mode just around its connect
 * call.
 */
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <orva/sys/net/connection/socket/unix.hpp>
#include <orva/time.hpp>

#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::sys::net::connection::socket::unix {

using orva::io::Error;
using pal::unix::cvt;
using pal::unix::cvt_r;
namespace messages = orva::io::messages;

// The constants with a trailing underscore are defined separately from the system headers, so
// these checks stop the build if a value differs.
static_assert(SOL_SOCKET_ == SOL_SOCKET && IPPROTO_IP_ == IPPROTO_IP &&
              IPPROTO_TCP_ == IPPROTO_TCP && IPPROTO_IPV6_ == IPPROTO_IPV6);
static_assert(SO_REUSEADDR_ == SO_REUSEADDR && SO_ERROR_ == SO_ERROR &&
              SO_BROADCAST_ == SO_BROADCAST && SO_KEEPALIVE_ == SO_KEEPALIVE &&
              SO_LINGER_ == SO_LINGER && SO_PASSCRED_ == SO_PASSCRED &&
              SO_PEERCRED_ == SO_PEERCRED && SO_RCVTIMEO_ == SO_RCVTIMEO &&
              SO_SNDTIMEO_ == SO_SNDTIMEO && SO_MARK_ == SO_MARK);
static_assert(TCP_NODELAY_ == TCP_NODELAY && TCP_DEFER_ACCEPT_ == TCP_DEFER_ACCEPT &&
              TCP_QUICKACK_ == TCP_QUICKACK);
static_assert(IP_TTL_ == IP_TTL && IP_MULTICAST_TTL_ == IP_MULTICAST_TTL &&
              IP_MULTICAST_LOOP_ == IP_MULTICAST_LOOP && IP_ADD_MEMBERSHIP_ == IP_ADD_MEMBERSHIP &&
              IP_DROP_MEMBERSHIP_ == IP_DROP_MEMBERSHIP);
static_assert(IPV6_MULTICAST_LOOP_ == IPV6_MULTICAST_LOOP &&
              IPV6_JOIN_GROUP_ == IPV6_ADD_MEMBERSHIP &&
              IPV6_LEAVE_GROUP_ == IPV6_DROP_MEMBERSHIP && IPV6_V6ONLY_ == IPV6_V6ONLY);
static_assert(MSG_PEEK_ == MSG_PEEK && AF_UNIX_ == AF_UNIX && AF_INET_ == AF_INET &&
              AF_INET6_ == AF_INET6 && SOCK_STREAM_ == SOCK_STREAM && SOCK_DGRAM_ == SOCK_DGRAM);
// Addresses move between these structs and the system's as raw bytes, so sizes and field offsets
// must agree.
static_assert(sizeof(SockaddrIn) == sizeof(sockaddr_in) &&
              offsetof(SockaddrIn, sin_port) == offsetof(sockaddr_in, sin_port) &&
              offsetof(SockaddrIn, sin_addr) == offsetof(sockaddr_in, sin_addr));
static_assert(sizeof(SockaddrIn6) == sizeof(sockaddr_in6) &&
              offsetof(SockaddrIn6, sin6_flowinfo) == offsetof(sockaddr_in6, sin6_flowinfo) &&
              offsetof(SockaddrIn6, sin6_addr) == offsetof(sockaddr_in6, sin6_addr) &&
              offsetof(SockaddrIn6, sin6_scope_id) == offsetof(sockaddr_in6, sin6_scope_id));
static_assert(sizeof(SockaddrStorage) == sizeof(sockaddr_storage));

namespace {

const sockaddr* sa(const void* p) { return static_cast<const sockaddr*>(p); }
sockaddr* sa(void* p) { return static_cast<sockaddr*>(p); }

orva::io::Result<usize> to_count(ssize_t r) {
  auto c = cvt(r);
  if (c.is_err()) return Err{c.take_error()};
  return static_cast<usize>(c.value());
}

// Caps one transfer at READ_LIMIT. A larger buffer gets a partial transfer, and the returned count
// tells the caller how much was moved.
usize clamp_len(usize n) { return n < fd::unix::READ_LIMIT ? n : fd::unix::READ_LIMIT; }

}  // namespace

orva::io::Result<Socket> Socket::new_(i32 family, i32 ty) {
  // Setting the flag in the call itself leaves no moment in which another thread's fork and exec
  // could inherit the descriptor.
  auto fd = cvt(::socket(family, ty | SOCK_CLOEXEC, 0));
  if (fd.is_err()) return Err{fd.take_error()};
  return Socket::from_raw_fd(fd.value());
}

orva::io::Result<SocketPair> Socket::new_pair(i32 family, i32 ty) {
  int fds[2];
  auto r = cvt(::socketpair(family, ty | SOCK_CLOEXEC, 0, fds));
  if (r.is_err()) return Err{r.take_error()};
  return SocketPair{Socket::from_raw_fd(fds[0]), Socket::from_raw_fd(fds[1])};
}

// An interrupted connect goes on in the kernel, so the retry may find it already finished and get
// EISCONN, which therefore counts as success.
orva::io::Result<void> Socket::connect_raw(const void* addr, u32 len) const {
  for (;;) {
    if (::connect(as_raw_fd(), sa(addr), len) == 0) return {};
    Error e = Error::last_os_error();
    if (e.is_interrupted()) continue;
    if (e.raw_os_error().value_or(0) == EISCONN) return {};
    return Err{static_cast<Error&&>(e)};
  }
}

// Makes a single attempt, so EINTR, EINPROGRESS and EISCONN all reach the caller as errors.
orva::io::Result<void> Socket::connect_raw_once(const void* addr, u32 len) const {
  auto r = cvt(::connect(as_raw_fd(), sa(addr), len));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

// Starts the connect in non-blocking mode, restores blocking mode, then polls for writability
// until the time is used up. The socket ends in blocking mode whatever mode it had before, and a
// timeout does not close it.
orva::io::Result<void> Socket::connect_timeout(const SocketAddr& addr, Duration timeout) const {
  auto nb = set_nonblocking(true);
  if (nb.is_err()) return nb;
  auto c = socket_addr_to_c(addr);
  int rc = ::connect(as_raw_fd(), sa(c.as_ptr()), c.len);
  Option<Error> err;
  // errno is saved now because the set_nonblocking call below may overwrite it.
  if (rc == -1) err = Error::last_os_error();
  auto back = set_nonblocking(false);
  if (back.is_err()) return back;
  if (rc == 0) return {};
  if (err->raw_os_error().value_or(0) != EINPROGRESS) return Err{err.take()};

  // Reached only while the connect is still in progress, so one that succeeds at once is accepted
  // even with a zero timeout.
  if (timeout.is_zero()) return Err{Error::from_static_message(messages::ZERO_DURATION_TIMEOUT)};

  auto start = orva::time::Instant::now();
  pollfd pfd{as_raw_fd(), POLLOUT, 0};
  for (;;) {
    // The time left is worked out again on each pass, so interrupted polls do not extend the total
    // wait.
    Duration elapsed = start.elapsed();
    if (elapsed >= timeout) return Err{Error::from_static_message(messages::CONNECTION_TIMED_OUT)};
    Duration left = timeout - elapsed;
    // Whole milliseconds, rounded down: 1.5 s left gives 1 * 1000 + 500 = 1500. The u128 keeps
    // huge timeouts from overflowing the product.
    u128 ms = u128(left.as_secs()) * 1000 + left.subsec_nanos() / 1'000'000;
    // With under a millisecond left, 0 would make poll return at once and the loop spin.
    if (ms == 0) ms = 1;
    // poll takes an int. A wait cut short by this cap returns 0 and goes round the loop again.
    if (ms > 0x7FFF'FFFF) ms = 0x7FFF'FFFF;
    pfd.revents = 0;
    int n = ::poll(&pfd, 1, static_cast<int>(ms));
    if (n == -1) {
      Error e = Error::last_os_error();
      if (e.is_interrupted()) continue;
      return Err{static_cast<Error&&>(e)};
    }
    if (n == 0) continue;
    // A refused connection reports POLLOUT together with POLLERR|POLLHUP, so
    // writability alone does not mean the connection was made.
    if ((pfd.revents & (POLLHUP | POLLERR)) != 0) {
      // SO_ERROR holds the reason the connect failed, and reading it clears it.
      auto pending = take_error();
      if (pending.is_err()) return Err{pending.take_error()};
      if (pending.value().is_some()) return Err{pending.value().take()};
      return Err{Error::from_static_message(messages::NO_ERROR_AFTER_POLLHUP)};
    }
    return {};
  }
}

orva::io::Result<void> Socket::bind_raw(const void* addr, u32 len) const {
  auto r = cvt(::bind(as_raw_fd(), sa(addr), len));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

orva::io::Result<void> Socket::listen(i32 backlog) const {
  auto r = cvt(::listen(as_raw_fd(), backlog));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

// Both pointers are passed on to the kernel, so when addr is given, len must hold the buffer's
// size on entry.
orva::io::Result<Socket> Socket::accept(void* addr, u32* len) const {
  auto fd = cvt_r([&] { return ::accept4(as_raw_fd(), sa(addr), len, SOCK_CLOEXEC); });
  if (fd.is_err()) return Err{fd.take_error()};
  return Socket::from_raw_fd(fd.value());
}

orva::io::Result<usize> Socket::recv_with_flags(MutBytes buf, i32 flags) const {
  return to_count(::recv(as_raw_fd(), buf.ptr, clamp_len(buf.len), flags));
}

orva::io::Result<void> Socket::read_buf(orva::io::BorrowedCursor cursor) const {
  auto r = to_count(::recv(as_raw_fd(), cursor.as_mut_ptr(), clamp_len(cursor.capacity()), 0));
  if (r.is_err()) return Err{r.take_error()};
  cursor.advance(r.value());
  return {};
}

orva::io::Result<usize> Socket::recv_from_raw(MutBytes buf, i32 flags, void* addr, u32* len) const {
  return to_count(::recvfrom(as_raw_fd(), buf.ptr, clamp_len(buf.len), flags, sa(addr), len));
}

namespace {
orva::io::Result<RecvFrom> recv_from_flags(const Socket& s, MutBytes buf, i32 flags) {
  SockaddrStorage storage;
  // If the kernel supplies no sender address, family 0 makes socket_addr_from_c return an error
  // instead of decoding uninitialised bytes.
  storage.ss_family = 0;
  u32 len = sizeof storage;
  auto n = s.recv_from_raw(buf, flags, &storage, &len);
  if (n.is_err()) return Err{n.take_error()};
  auto a = socket_addr_from_c(storage, len);
  if (a.is_err()) return Err{a.take_error()};
  return RecvFrom{n.value(), a.value()};
}
}  // namespace

orva::io::Result<RecvFrom> Socket::recv_from(MutBytes buf) const {
  return recv_from_flags(*this, buf, 0);
}

orva::io::Result<RecvFrom> Socket::peek_from(MutBytes buf) const {
  // MSG_PEEK leaves the data queued, so the next receive sees it again.
  return recv_from_flags(*this, buf, MSG_PEEK);
}

orva::io::Result<usize> Socket::write(Bytes buf) const {
  // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, which
  // by default ends the process.
  return to_count(::send(as_raw_fd(), buf.ptr, clamp_len(buf.len), MSG_NOSIGNAL));
}

orva::io::Result<usize> Socket::send_to_raw(Bytes buf, const void* addr, u32 len) const {
  return to_count(::sendto(as_raw_fd(), buf.ptr, clamp_len(buf.len), MSG_NOSIGNAL, sa(addr), len));
}

// None is sent as a zero timeval, which the kernel reads as no timeout. A zero duration is refused
// because it would mean the same.
orva::io::Result<void> Socket::set_timeout(Option<Duration> d, i32 kind) const {
  timeval tv{0, 0};
  if (d.is_some()) {
    if (d->is_zero()) return Err{Error::from_static_message(messages::ZERO_DURATION_TIMEOUT)};
    u64 secs = d->as_secs();
    tv.tv_sec = secs > u64(INT64_MAX) ? INT64_MAX : static_cast<time_t>(secs);
    tv.tv_usec = static_cast<suseconds_t>(d->subsec_micros());
    // 500 ns has 0 whole microseconds, which would switch the timeout off, so it is raised to 1.
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  }
  return setsockopt_raw(SOL_SOCKET, kind, &tv, sizeof tv);
}

orva::io::Result<Option<Duration>> Socket::timeout(i32 kind) const {
  timeval tv{0, 0};
  u32 len = sizeof tv;
  auto r = getsockopt_raw(SOL_SOCKET, kind, &tv, &len);
  if (r.is_err()) return Err{r.take_error()};
  if (tv.tv_sec == 0 && tv.tv_usec == 0) return Option<Duration>(None);
  return Option<Duration>(
      Duration::new_(static_cast<u64>(tv.tv_sec), static_cast<u32>(tv.tv_usec) * 1000));
}

orva::io::Result<void> Socket::shutdown(Shutdown how) const {
  int h = how == Shutdown::Read ? SHUT_RD : how == Shutdown::Write ? SHUT_WR : SHUT_RDWR;
  auto r = cvt(::shutdown(as_raw_fd(), h));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

orva::io::Result<void> Socket::set_linger(Option<Duration> d) const {
  struct linger l {
    0, 0
  };
  if (d.is_some()) {
    l.l_onoff = 1;
    // Only whole seconds count: 1.9 s becomes 1, and 0.5 s becomes 0 with lingering still on,
    // which makes closing a TCP socket reset the connection.
    l.l_linger = d->as_secs() > 0x7FFF'FFFF ? 0x7FFF'FFFF : static_cast<int>(d->as_secs());
  }
  return setsockopt_raw(SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

orva::io::Result<Option<Duration>> Socket::linger() const {
  struct linger l {
    0, 0
  };
  u32 len = sizeof l;
  auto r = getsockopt_raw(SOL_SOCKET, SO_LINGER, &l, &len);
  if (r.is_err()) return Err{r.take_error()};
  // l_onoff decides, not l_linger, so a linger of zero seconds is reported as a duration and not
  // as None.
  if (l.l_onoff == 0) return Option<Duration>(None);
  return Option<Duration>(Duration::from_secs(static_cast<u32>(l.l_linger)));
}

// The outer error means the query itself failed; the inner value is the socket's pending error.
// Reading clears it, so a second call gives None unless a new error has arrived.
orva::io::Result<Option<Error>> Socket::take_error() const {
  auto r = getsockopt_int(SOL_SOCKET, SO_ERROR);
  if (r.is_err()) return Err{r.take_error()};
  if (r.value() == 0) return Option<Error>(None);
  return Option<Error>(Error::from_raw_os_error(r.value()));
}

orva::io::Result<void> Socket::setsockopt_raw(i32 level, i32 name, const void* value,
                                              u32 len) const {
  auto r = cvt(::setsockopt(as_raw_fd(), level, name, value, len));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

// len works both ways: the buffer's size on entry, the size of the value on return.
orva::io::Result<void> Socket::getsockopt_raw(i32 level, i32 name, void* value, u32* len) const {
  auto r = cvt(::getsockopt(as_raw_fd(), level, name, value, len));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

orva::io::Result<void> Socket::setsockopt_int(i32 level, i32 name, i32 value) const {
  return setsockopt_raw(level, name, &value, sizeof value);
}

orva::io::Result<i32> Socket::getsockopt_int(i32 level, i32 name) const {
  i32 v = 0;
  u32 len = sizeof v;
  auto r = getsockopt_raw(level, name, &v, &len);
  if (r.is_err()) return Err{r.take_error()};
  return v;
}

orva::io::Result<void> Socket::socket_addr_raw(void* addr, u32* len) const {
  auto r = cvt(::getsockname(as_raw_fd(), sa(addr), len));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

orva::io::Result<void> Socket::peer_addr_raw(void* addr, u32* len) const {
  auto r = cvt(::getpeername(as_raw_fd(), sa(addr), len));
  if (r.is_err()) return Err{r.take_error()};
  return {};
}

orva::io::Result<SocketAddr> Socket::socket_addr() const {
  SockaddrStorage s;
  s.ss_family = 0;
  u32 len = sizeof s;
  auto r = socket_addr_raw(&s, &len);
  if (r.is_err()) return Err{r.take_error()};
  // A socket of another family, such as AF_UNIX, ends as an error here.
  return socket_addr_from_c(s, len);
}

orva::io::Result<SocketAddr> Socket::peer_addr() const {
  SockaddrStorage s;
  s.ss_family = 0;
  u32 len = sizeof s;
  auto r = peer_addr_raw(&s, &len);
  // An unconnected socket leaves here with ENOTCONN, before s is decoded.
  if (r.is_err()) return Err{r.take_error()};
  return socket_addr_from_c(s, len);
}

}  // namespace orva::sys::net::connection::socket::unix

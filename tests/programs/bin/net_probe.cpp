// Sockets seen from outside, under the fault interposer: the flags and
// options each operation hands the kernel, the retry and poll loops of
// connecting, resolver failures, host-name buffer growth, and SIGPIPE on a
// closed peer. The runtime is told to leave SIGPIPE at its default action,
// so only MSG_NOSIGNAL keeps a write to a closed peer from killing it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/net/hostname.hpp>
#include <orva/net/socket_addrs.hpp>
#include <orva/net/tcp.hpp>
#include <orva/net/udp.hpp>
#include <orva/os/unix/net/datagram.hpp>
#include <orva/os/unix/net/listener.hpp>
#include <orva/os/unix/net/stream.hpp>
#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

using namespace orva;

namespace {

// Port 0 lets the kernel pick a free port, so callers read the real one back with local_addr()
// before connecting.
const net::SocketAddr LOOPBACK_ANY(net::SocketAddrV4(net::Ipv4Addr(127, 0, 0, 1), 0));

// Separates the interposer's lines by operation. Flushing C stdout first keeps earlier printf text
// from coming out after the marker.
void mark(const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "-- %s\n", what);
}

// A success prints only "ok" and drops the value, so byte counts and addresses never reach the
// output; an error prints its display form and its kind.
template <typename T>
void report(const char* what, const io::Result<T>& r) {
  if (r.is_ok())
    io::stdio::_print(ORVA_FORMAT_ARGS("{} ok\n", Str::from_cstr(what)));
  else
    io::stdio::_print(
        ORVA_FORMAT_ARGS("{} err {} {:?}\n", Str::from_cstr(what), r.error(), r.error().kind()));
}

// A port nobody listens on: bound, then closed again.
net::SocketAddr closed_port() {
  // The address is taken while the listener is still open; l closes as the function returns, which
  // leaves the port without a listener.
  auto l = net::TcpListener::bind_addr(LOOPBACK_ANY);
  return l.value().local_addr().value();
}

// Puts a marker before each operation that creates a socket, so the flags the interposer logs can
// be tied to it. The listeners stay in scope because the connects and the accept below need them.
int listen_flags() {
  mark("tcp listener");
  auto l = net::TcpListener::bind_addr(LOOPBACK_ANY);
  report("bind", l);
  mark("tcp connect");
  // Connecting before accepting works in one thread: the kernel completes the handshake and queues
  // the connection for the accept() that follows.
  auto c = net::TcpStream::connect_addr(l.value().local_addr().value());
  report("connect", c);
  mark("tcp accept");
  auto a = l.value().accept();
  report("accept", a);
  mark("udp");
  report("udp", net::UdpSocket::bind_addr(LOOPBACK_ANY));
  mark("unix listener");
  // An abstract name leaves no file behind and disappears with the socket. The length, 17, must
  // match the text. Two runs at once in one network namespace would compete for the name.
  auto ul = os::unix::net::UnixListener::bind_addr(
      os::unix::net::SocketAddr::from_abstract_name(Bytes("orva-probe-listen", 17)).value());
  report("unix bind", ul);
  mark("unix connect");
  auto uc = os::unix::net::UnixStream::connect_addr(ul.value().local_addr().value());
  report("unix connect", uc);
  mark("unix pair");
  report("pair", os::unix::net::UnixStream::pair());
  mark("unix datagram");
  report("dgram", os::unix::net::UnixDatagram::unbound());
  return 0;
}

// The order of calls keeps this single thread from blocking: data is sent before each receive, and
// each peek leaves it queued for the read after it. Setup is done outside the marked steps.
int io_flags() {
  auto l = net::TcpListener::bind_addr(LOOPBACK_ANY).take_value();
  auto c = net::TcpStream::connect_addr(l.local_addr().value()).take_value();
  auto s = l.accept().take_value();
  u8 buf[8];
  mark("stream write");
  report("write", c.write(Bytes("abc", 3)));
  mark("stream peek");
  report("peek", s.stream.peek(MutBytes(buf, 8)));
  mark("stream read");
  report("read", s.stream.read(MutBytes(buf, 8)));
  auto u = net::UdpSocket::bind_addr(LOOPBACK_ANY).take_value();
  // The UDP socket sends to its own address, so one descriptor serves for the send, the peek and
  // the receive.
  auto self = u.local_addr().value();
  mark("udp send_to");
  report("send_to", u.send_to_addr(Bytes("xy", 2), self));
  mark("udp peek_from");
  report("peek_from", u.peek_from(MutBytes(buf, 8)));
  mark("udp recv_from");
  report("recv_from", u.recv_from(MutBytes(buf, 8)));
  auto p = os::unix::net::UnixStream::pair().take_value();
  // The control buffer is empty, so the calls take the ancillary path while carrying only the one
  // byte of data.
  os::unix::net::SocketAncillary anc(MutBytes(buf, 0));
  io::IoSlice out[1] = {io::IoSlice(Bytes("q", 1))};
  io::IoSliceMut in[1] = {io::IoSliceMut(MutBytes(buf, 8))};
  mark("ancillary send");
  report("sendmsg", p.first.send_vectored_with_ancillary(Slice<const io::IoSlice>(out, 1), anc));
  mark("ancillary recv");
  report("recvmsg", p.second.recv_vectored_with_ancillary(Slice<io::IoSliceMut>(in, 1), anc));
  return 0;
}

// The listener is ready, so the five seconds are only an upper bound; the point is the sequence of
// calls on the way to a connection.
int connect_timeout() {
  auto l = net::TcpListener::bind_addr(LOOPBACK_ANY).take_value();
  mark("connect_timeout");
  report("connect_timeout",
         net::TcpStream::connect_timeout(l.local_addr().value(), time::Duration::from_secs(5)));
  return 0;
}

// The first connect is made and then reported as interrupted; the retry
// finds the socket connected (EISCONN), which is success.
int connect_eintr() {
  auto l = net::TcpListener::bind_addr(LOOPBACK_ANY).take_value();
  auto c = net::TcpStream::connect_addr(l.local_addr().value());
  report("connect", c);
  if (c.is_ok()) {
    auto peer = c.value().peer_addr();
    // Compares the peer with the listener's address, so a success reported for a socket that is
    // not really connected shows as 0. A failed peer_addr() gives 0 too.
    std::printf("peer matches %d\n", peer.is_ok() && peer.value() == l.local_addr().value());
  }
  return 0;
}

// Loopback answers a closed port with a refusal at once, so the expected outcome is that error
// long before the five seconds are up.
int refused_timeout() {
  report("connect_timeout",
         net::TcpStream::connect_timeout(closed_port(), time::Duration::from_secs(5)));
  return 0;
}

// A listener whose accept queue is full: further handshakes are not
// answered, so a connection attempt stays pending.
int pending_timeout() {
  // Uses raw calls because the backlog must be 0, and bind_addr takes only an address.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001);
  socklen_t al = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 0) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &al) != 0)
    return 3;
  net::SocketAddr target(net::SocketAddrV4(net::Ipv4Addr(127, 0, 0, 1), ntohs(a.sin_port)));
  // With a backlog of 0 Linux still queues one connection. This one fills the queue, and as it is
  // never accepted, it must stay open until the timed attempt is over.
  auto first = net::TcpStream::connect_addr(target);
  if (first.is_err()) return 4;
  report("connect_timeout",
         net::TcpStream::connect_timeout(target, time::Duration::from_millis(200)));
  ::close(fd);
  return 0;
}

// Each setting is marked on descriptor 2 ahead of the interposer's line
// for the setsockopt it makes.
int options() {
  auto u = net::UdpSocket::bind_addr(LOOPBACK_ANY).take_value();
  // The kernel takes these timeouts as seconds and microseconds, with all zero meaning no timeout.
  // 500ns and 999ns are both 0 whole microseconds, 1s+500ns is exactly 1 s once cut down, and the
  // maximum tests the range of the seconds field. None and a zero duration are separate requests.
  struct {
    const char* what;
    Option<time::Duration> d;
  } timeouts[] = {
      {"500ns", time::Duration::from_nanos(500)},
      {"999ns", time::Duration::from_nanos(999)},
      {"1s+500ns", time::Duration::new_(1, 500)},
      {"1.5s", time::Duration::from_millis(1500)},
      {"max", time::Duration::MAX()},
      {"none", None},
      {"zero", time::Duration()},
  };
  for (auto& t : timeouts) {
    mark(t.what);
    // Both directions share one marker, the read timeout first.
    report(t.what, u.set_read_timeout(t.d));
    report(t.what, u.set_write_timeout(t.d));
  }
  auto l = net::TcpListener::bind_addr(LOOPBACK_ANY).take_value();
  auto c = net::TcpStream::connect_addr(l.local_addr().value()).take_value();
  // The kernel's linger time is an int of whole seconds. 2.9 s has a fraction to lose, and 2^40 s
  // (1099511627776) is far above the int limit of 2147483647.
  mark("linger 2.9s");
  report("linger", c.set_linger(time::Duration::from_millis(2900)));
  mark("linger huge");
  report("linger", c.set_linger(time::Duration::from_secs(1ull << 40)));
  mark("linger none");
  report("linger", c.set_linger(None));
  return 0;
}

// The first two inputs are numeric and need no name resolution, the third is a name; the markers
// show which of them reach the resolver. The brackets keep the colons of the IPv6 address apart
// from the port.
int lookups() {
  mark("ip and port");
  report("ip", net::to_socket_addrs(Str("1.2.3.4"), 80));
  mark("literal v6");
  report("v6", net::to_socket_addrs(Str("[::1]:80")));
  mark("name");
  report("name", net::to_socket_addrs(Str("localhost:80")));
  return 0;
}

int lookup_failure() {
  auto r = net::lookup_host("localhost", 1);
  if (r.is_ok()) {
    std::printf("ok\n");
    return 0;
  }
  // Resolver failures have codes of their own outside errno, so an OS code may be absent; -1
  // stands for that.
  auto os = r.error().raw_os_error();
  io::stdio::_print(ORVA_FORMAT_ARGS("err {} {:?} os {}\n", r.error(), r.error().kind(),
                                     os.is_some() ? *os : -1));
  return 0;
}

int hostname() {
  auto h = net::hostname::hostname();
  if (h.is_err()) {
    report("hostname", h);
    return 0;
  }
  // Zero-filled and one byte longer than the size passed on, so real is terminated even if the
  // name fills it.
  char real[256] = {};
  ::gethostname(real, sizeof real - 1);
  auto b = h.value().as_slice().as_encoded_bytes();
  std::printf("matches %d\n",
              b.len == std::strlen(real) && std::memcmp(b.ptr, real, b.len) == 0 ? 1 : 0);
  return 0;
}

// Each peer is moved into a block of its own and closed at the brace, before any write. The
// vectored mode writes only to the Unix stream.
int closed_peer(bool vectored) {
  auto p = os::unix::net::UnixStream::pair().take_value();
  { auto gone = std::move(p.second); }
  auto l = net::TcpListener::bind_addr(LOOPBACK_ANY).take_value();
  auto c = net::TcpStream::connect_addr(l.local_addr().value()).take_value();
  { auto gone = l.accept().take_value(); }
  mark("write");
  if (vectored) {
    io::IoSlice one[1] = {io::IoSlice(Bytes("x", 1))};
    report("unix writev", p.first.write_vectored(Slice<const io::IoSlice>(one, 1)));
  } else {
    report("unix write", p.first.write(Bytes("x", 1)));
    // The first write to a reset TCP peer may still be accepted; keep going
    // until the kernel reports the broken pipe.
    for (int i = 0; i < 100; ++i) {
      auto w = c.write(Bytes("y", 1));
      if (w.is_err()) {
        // Only the error that ends the loop is printed. If all 100 writes, 1 ms apart, are
        // accepted, there is no "tcp write" line.
        report("tcp write", w);
        break;
      }
      ::usleep(1000);
    }
  }
  return 0;
}

}  // namespace

static i32 zelk_main() {
  using namespace sys::args::unix::imp;
  // Exit code 2 means a missing or unknown mode; pending-timeout uses 3 and 4 for a failed setup.
  // Failed operations are printed and still exit with 0.
  if (ARG_COUNT < 2) return 2;
  std::string mode = reinterpret_cast<const char*>(ARG_VALUES[1]);
  if (mode == "flags") return listen_flags();
  if (mode == "io") return io_flags();
  if (mode == "connect-timeout") return connect_timeout();
  if (mode == "connect-eintr") return connect_eintr();
  if (mode == "refused-timeout") return refused_timeout();
  if (mode == "pending-timeout") return pending_timeout();
  if (mode == "lookups") return lookups();
  if (mode == "options") return options();
  if (mode == "lookup-failure") return lookup_failure();
  if (mode == "hostname") return hostname();
  if (mode == "closed-peer") return closed_peer(false);
  if (mode == "closed-peer-vectored") return closed_peer(true);
  return 2;
}

// The closed-peer modes depend on this form of entry: with SIGPIPE ignored, a write lacking
// MSG_NOSIGNAL would return the same EPIPE, and the output would not show the difference.
ZELK_MAIN_WITH_SIGPIPE(3)

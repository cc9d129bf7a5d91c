// TCP streams and listeners on loopback: addresses, connecting with a
// time-out, read time-outs, options against getsockopt, half-closed and
// broken connections, the stream under the buffered adapters, and a
// threaded echo server under load. Every blocking read carries a time-out,
// so a fault shows up as a failure rather than a hang.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <orva/io/buffered.hpp>
#include <orva/io/read.hpp>
#include <orva/io/write.hpp>
#include <orva/net/tcp.hpp>

#include "net/loopback.hpp"

namespace {

using orva::Bytes;
using orva::MutBytes;
using orva::u8;
using orva::io::ErrorKind;
using orva::net::Shutdown;
using orva::net::SocketAddr;
using orva::net::TcpListener;
using orva::net::TcpStream;
using orva::time::Duration;
using orva_test::err_text;
using orva_test::v4_loopback;
using orva_test::v6_loopback;

// Upper limit for reads that should succeed. When it runs out the read returns an error instead of
// blocking for ever.
const Duration GUARD = Duration::from_secs(20);

// Owns the listener and both ends of one connection. Tests may move a member out to close it or to
// hand it to an adapter.
struct Conn {
  TcpListener listener;
  TcpStream client;
  TcpStream server;
};

// Runs on one thread: the kernel finishes the handshake in the listen backlog, so connect_addr
// returns before accept is called. Binding has to come first, because the client needs the port
// that the kernel chose.
Conn connected(SocketAddr where = v4_loopback()) {
  auto l = TcpListener::bind_addr(where).take_value();
  auto c = TcpStream::connect_addr(l.local_addr().value()).take_value();
  auto a = l.accept().take_value();
  EXPECT_TRUE(c.set_read_timeout(GUARD).is_ok());
  EXPECT_TRUE(a.stream.set_read_timeout(GUARD).is_ok());
  return Conn{std::move(l), std::move(c), std::move(a.stream)};
}

// Asks the kernel directly instead of using the class's own getter, so a setter and getter that
// agree on the wrong option are still caught. Starting at -1 keeps a failed call from looking like
// an option that reads 0 or 1.
int raw_int_opt(int fd, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  EXPECT_EQ(getsockopt(fd, level, name, &v, &len), 0);
  return v;
}

TEST(TcpListener, PortZeroGetsARealPort) {
  for (SocketAddr where : {v4_loopback(), v6_loopback()}) {
    auto l = TcpListener::bind_addr(where);
    ASSERT_TRUE(l.is_ok()) << err_text(l);
    SocketAddr a = l.value().local_addr().value();
    EXPECT_NE(a.port(), 0);
    // Only the port is filled in by the kernel; the requested IP address has to stay as it was.
    EXPECT_TRUE(a.ip() == where.ip());
    sockaddr_storage st{};
    socklen_t len = sizeof st;
    ASSERT_EQ(getsockname(l.value().as_raw_fd(), reinterpret_cast<sockaddr*>(&st), &len), 0);
    // The IPv4 view is used for IPv6 too, because the port sits at the same offset in both
    // structures. It is stored in network byte order, hence ntohs.
    EXPECT_EQ(a.port(), ntohs(reinterpret_cast<sockaddr_in*>(&st)->sin_port));
    EXPECT_EQ(raw_int_opt(l.value().as_raw_fd(), SOL_SOCKET, SO_REUSEADDR), 1);
    // SO_ACCEPTCONN reads 1 only on a listening socket, so this shows that bind_addr also calls
    // listen.
    EXPECT_EQ(raw_int_opt(l.value().as_raw_fd(), SOL_SOCKET, SO_ACCEPTCONN), 1);
  }
}

TEST(TcpListener, AddressInUseAndTexts) {
  auto l = TcpListener::bind("127.0.0.1:0").take_value();
  // The first listener is still alive here. On Linux SO_REUSEADDR does not let a second socket
  // bind to a port that another one is listening on, so the bind has to fail.
  auto again = TcpListener::bind_addr(l.local_addr().value());
  ASSERT_TRUE(again.is_err());
  EXPECT_EQ(again.error().kind(), ErrorKind::AddrInUse);
  auto bad = TcpListener::bind("127.0.0.1");
  EXPECT_EQ(err_text(bad), "invalid socket address");
}

TEST(TcpStream, BothEndsSeeTheSameAddresses) {
  for (SocketAddr where : {v4_loopback(), v6_loopback()}) {
    auto l = TcpListener::bind_addr(where).take_value();
    auto c = TcpStream::connect_addr(l.local_addr().value()).take_value();
    auto a = l.accept().take_value();
    EXPECT_TRUE(c.peer_addr().value() == l.local_addr().value());
    EXPECT_TRUE(a.addr == c.local_addr().value());
    EXPECT_TRUE(a.stream.peer_addr().value() == a.addr);
    // An accepted stream keeps the listener's address and port as its local end; accept does not
    // pick a new port.
    EXPECT_TRUE(a.stream.local_addr().value() == l.local_addr().value());
  }
}

TEST(TcpStream, ConnectTimeout) {
  // The refusal comes back well before the ten seconds are over and has to keep its operating
  // system code, not turn into a time-out.
  auto refused = TcpStream::connect_timeout(orva_test::closed_port(), Duration::from_secs(10));
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(orva_test::os_code(refused.error()), ECONNREFUSED);
  EXPECT_EQ(refused.error().kind(), ErrorKind::ConnectionRefused);

  orva_test::PendingPeer silent;
  ASSERT_TRUE(silent.ok());
  // Counted after the silent peer is set up, so its own descriptors are in both counts and only
  // sockets left over from the two failed attempts would make a difference.
  int before = orva_test::open_fd_count();
  // A zero duration is rejected as bad input; it means neither "no limit" nor "give up at once".
  auto zero = TcpStream::connect_timeout(silent.addr(), Duration());
  ASSERT_TRUE(zero.is_err());
  EXPECT_EQ(err_text(zero), "cannot set a 0 duration timeout");
  EXPECT_EQ(zero.error().kind(), ErrorKind::InvalidInput);
  auto late = TcpStream::connect_timeout(silent.addr(), Duration::from_millis(100));
  ASSERT_TRUE(late.is_err());
  EXPECT_EQ(err_text(late), "connection timed out");
  EXPECT_EQ(late.error().kind(), ErrorKind::TimedOut);
  EXPECT_EQ(orva_test::open_fd_count(), before) << "failed attempts close their sockets";

  auto l = TcpListener::bind_addr(v6_loopback()).take_value();
  auto ok = TcpStream::connect_timeout(l.local_addr().value(), Duration::from_secs(10));
  ASSERT_TRUE(ok.is_ok()) << err_text(ok);
  // A stream left in non-blocking mode would make later reads fail with WouldBlock at once instead
  // of waiting for data.
  EXPECT_EQ(fcntl(ok.value().as_raw_fd(), F_GETFL) & O_NONBLOCK, 0) << "blocking again";
}

TEST(TcpStream, ReadTimeoutFires) {
  Conn k = connected();
  // Replaces the long limit set by connected(). The server sends nothing, so the read can only end
  // by time-out, which the kernel reports as EAGAIN; the kind is therefore WouldBlock and not
  // TimedOut, as it is for a connect.
  ASSERT_TRUE(k.client.set_read_timeout(Duration::from_millis(50)).is_ok());
  u8 b[8];
  auto r = k.client.read(MutBytes(b, 8));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);
  EXPECT_EQ(orva_test::os_code(r.error()), EAGAIN);
}

TEST(TcpStream, OptionsReachTheKernel) {
  Conn k = connected();
  int fd = k.client.as_raw_fd();
  // Switching on and then off makes both directions visible: a setter that did nothing would fail
  // in at least one of the passes.
  for (bool on : {true, false}) {
    ASSERT_TRUE(k.client.set_nodelay(on).is_ok());
    EXPECT_EQ(raw_int_opt(fd, IPPROTO_TCP, TCP_NODELAY), on ? 1 : 0);
    EXPECT_EQ(k.client.nodelay().value(), on);
    ASSERT_TRUE(k.client.set_keepalive(on).is_ok());
    EXPECT_EQ(raw_int_opt(fd, SOL_SOCKET, SO_KEEPALIVE), on ? 1 : 0);
    EXPECT_EQ(k.client.keepalive().value(), on);
    ASSERT_TRUE(k.client.set_quickack(on).is_ok());
    // Read back straight after setting, because TCP_QUICKACK is not permanent and the kernel may
    // change the mode by itself.
    EXPECT_EQ(k.client.quickack().value(), on);
  }
  ASSERT_TRUE(k.client.set_ttl(17).is_ok());
  EXPECT_EQ(raw_int_opt(fd, IPPROTO_IP, IP_TTL), 17);
  EXPECT_EQ(k.client.ttl().value(), 17u);
  ASSERT_TRUE(k.listener.set_ttl(33).is_ok());
  EXPECT_EQ(k.listener.ttl().value(), 33u);
  // The kernel stores this as a number of retransmissions and converts it back to seconds, so it
  // need not return 5. The getter is compared with the raw option instead of with the value that
  // was set.
  ASSERT_TRUE(k.client.set_deferaccept(5).is_ok());
  EXPECT_EQ(raw_int_opt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT),
            static_cast<int>(k.client.deferaccept().value()));
  EXPECT_TRUE(k.client.take_error().value().is_none());

  auto v6 = TcpListener::bind_addr(v6_loopback()).take_value();
  ASSERT_TRUE(v6.set_only_v6(false).is_err()) << "only_v6 cannot change once bound";
  // The default depends on system settings, so the getter is checked against the kernel's value
  // and not against a fixed one.
  int before = raw_int_opt(v6.as_raw_fd(), IPPROTO_IPV6, IPV6_V6ONLY);
  EXPECT_EQ(v6.only_v6().value(), before != 0);
}

TEST(TcpStream, PeekVectoredAndHalfClose) {
  Conn k = connected();
  ASSERT_TRUE(orva::io::as_dyn_write(k.client).write_all(Bytes("hello world", 11)).is_ok());
  u8 b[32] = {};
  // Peeking leaves the data queued.
  orva::usize seen = 0;
  while (seen < 11) seen = k.server.peek(MutBytes(b, sizeof b)).value();
  // Each peek starts again at the front of the queue, so the loop above assigns the count instead
  // of adding it up, and repeats until all 11 bytes have arrived and show in one call.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 11), "hello world");
  // The sizes add up to the 11 bytes of the message, so the split falls after "hello". There is no
  // room for a terminator, which is why the strings below are built with explicit lengths.
  u8 x[5], y[6];
  orva::io::IoSliceMut parts[] = {MutBytes(x, 5), MutBytes(y, 6)};
  orva::usize got = 0;
  orva::Slice<orva::io::IoSliceMut> rest(parts, 2);
  while (got < 11) {
    auto n = k.server.read_vectored(rest).value();
    // A count of 0 would mean the end of the stream, and the loop would then never reach 11.
    ASSERT_GT(n, 0u);
    got += n;
    // A read may stop part way. If it returned 7, this would drop the full five-byte slice and
    // move the second one on by 2, so the next read continues where the last one stopped.
    orva::io::IoSliceMut::advance_slices(rest, n);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(x), 5) + std::string(reinterpret_cast<char*>(y), 6),
            "hello world");

  // After the client closes its sending half the server reads the end of
  // the stream, and can still answer.
  ASSERT_TRUE(orva::io::as_dyn_write(k.client).write_all(Bytes("tail", 4)).is_ok());
  // The end of the stream is queued behind "tail", so the server still gets those four bytes
  // first.
  ASSERT_TRUE(k.client.shutdown(Shutdown::Write).is_ok());
  orva::vec::Vec<u8> all;
  // read_to_end returns only at the end of the stream; without the shutdown above it would wait
  // for the read time-out and fail.
  ASSERT_TRUE(orva::io::as_dyn_read(k.server).read_to_end(all).is_ok());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(all.data()), all.len()), "tail");
  // The end of the stream is lasting: a further read gives 0 again and no error.
  EXPECT_EQ(k.server.read(MutBytes(b, 4)).value(), 0u);
  orva::io::IoSlice out[] = {Bytes("re", 2), Bytes("ply", 3)};
  EXPECT_EQ(k.server.write_vectored(orva::Slice<const orva::io::IoSlice>(out, 2)).value(), 5u);
  ASSERT_TRUE(orva::io::as_dyn_read(k.client).read_exact(MutBytes(b, 5)).is_ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 5), "reply");
  // The client's sending half is already closed, so the kernel answers EPIPE. Unless SIGPIPE is
  // suppressed or ignored, the same write would end the whole test process.
  auto w = k.client.write(Bytes("x", 1));
  ASSERT_TRUE(w.is_err());
  EXPECT_EQ(w.error().kind(), ErrorKind::BrokenPipe);
}

TEST(TcpStream, PeerGoneMidMessage) {
  // The client is moved into an inner block below, so its socket closes before the server reads.
  // The server then finds 10 of the 20 bytes it wants, followed by the end of the stream.
  Conn k = connected();
  ASSERT_TRUE(orva::io::as_dyn_write(k.client).write_all(Bytes("0123456789", 10)).is_ok());
  { TcpStream gone = std::move(k.client); }
  u8 b[20];
  auto r = orva::io::as_dyn_read(k.server).read_exact(MutBytes(b, 20));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::UnexpectedEof);
  EXPECT_EQ(err_text(r), "failed to fill whole buffer");
}

TEST(TcpStream, WorksUnderTheBufferedAdapters) {
  Conn k = connected();
  {
    // The writer owns a clone, so destroying it closes only the clone's descriptor and k.client
    // can still shut the connection down. The 100 lines come to 790 bytes, so the 64-byte buffer
    // has to spill many times.
    orva::io::BufWriter<TcpStream> w(64, k.client.try_clone().take_value());
    for (int i = 0; i < 100; ++i) {
      std::string line = "line " + std::to_string(i) + "\n";
      ASSERT_TRUE(orva::io::as_dyn_write(w).write_all(Bytes(line.data(), line.size())).is_ok());
    }
    // Flushing by hand makes a failed last write visible, and it has to happen before the shutdown
    // that follows the block.
    ASSERT_TRUE(w.flush().is_ok());
  }
  // Acts on the connection itself, not on one descriptor, and gives the reader its end of stream.
  ASSERT_TRUE(k.client.shutdown(Shutdown::Write).is_ok());
  // Lines are 7 or 8 bytes long, so a 16-byte buffer does not hold a whole number of the short
  // ones: after two of them (14 bytes) a third can be split across two refills.
  orva::io::BufReader<TcpStream> r(16, std::move(k.server));
  for (int i = 0;; ++i) {
    orva::string::String s;
    auto n = r.read_line(s);
    ASSERT_TRUE(n.is_ok()) << err_text(n);
    // A count of 0 marks the end of the stream, as even an empty line would count its newline. At
    // that point i equals the number of lines read.
    if (n.value() == 0) {
      EXPECT_EQ(i, 100);
      break;
    }
    EXPECT_EQ(std::string(s.as_str().ptr, s.as_str().len), "line " + std::to_string(i) + "\n");
  }
}

TEST(TcpListener, IncomingAndNonBlockingAccept) {
  auto l = TcpListener::bind_addr(v4_loopback()).take_value();
  SocketAddr at = l.local_addr().value();
  // Keeps the client ends open while the listener works through its backlog.
  std::vector<TcpStream> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(TcpStream::connect_addr(at).take_value());
  int n = 0;
  for (auto s : l.incoming()) {
    ASSERT_TRUE(s.is_ok()) << err_text(s);
    // Three connections are waiting, so a fourth turn would block in accept with nothing to end
    // it.
    if (++n == 3) break;
  }
  // The backlog is empty now, so accept has to return at once with WouldBlock.
  ASSERT_TRUE(l.set_nonblocking(true).is_ok());
  auto none = l.accept();
  ASSERT_TRUE(none.is_err());
  EXPECT_EQ(none.error().kind(), ErrorKind::WouldBlock);
  auto owned = std::move(l).into_incoming();
  // The non-blocking mode belongs to the socket and moves along with it, so it is switched off
  // again to let next() wait for the connection.
  ASSERT_TRUE(owned.listener().set_nonblocking(false).is_ok());
  clients.push_back(TcpStream::connect_addr(at).take_value());
  EXPECT_TRUE(owned.next().is_ok());
}

TEST(TcpStream, DebugForms) {
  Conn k = connected();
  // Ports differ from run to run, so the expected texts are put together from the live addresses
  // and descriptors.
  auto port = [](const SocketAddr& a) { return std::to_string(a.port()); };
  SocketAddr la = k.listener.local_addr().value();
  SocketAddr ca = k.client.local_addr().value();
  EXPECT_EQ(orva_test::show<"{:?}">(k.client),
            "TcpStream { addr: 127.0.0.1:" + port(ca) + ", peer: 127.0.0.1:" + port(la) +
                ", fd: " + std::to_string(k.client.as_raw_fd()) + " }");
  EXPECT_EQ(orva_test::show<"{:?}">(k.listener),
            "TcpListener { addr: 127.0.0.1:" + port(la) +
                ", fd: " + std::to_string(k.listener.as_raw_fd()) + " }");
  // An unconnected stream has no peer to show.
  TcpStream loose = TcpStream::from_raw_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(orva_test::show<"{:?}">(loose),
            "TcpStream { addr: 0.0.0.0:0, fd: " + std::to_string(loose.as_raw_fd()) + " }");
  EXPECT_EQ(orva_test::show<"{:#?}">(loose), "TcpStream {\n    addr: 0.0.0.0:0,\n    fd: " +
                                                 std::to_string(loose.as_raw_fd()) + ",\n}");
  // Gives up ownership: the descriptor stays open after the stream lets go of it, so the test has
  // to close it itself.
  int raw = std::move(loose).into_raw_fd();
  EXPECT_TRUE(orva_test::is_cloexec(raw));
  close(raw);
}

// Every message carries its sequence number, client number and a checksum
// over the whole payload; the server checks the checksum before echoing
// and the client checks the echo byte for byte.
constexpr int CLIENTS = 64;
// Per client, so a full run echoes 64 * 1000 = 64000 messages.
constexpr int ROUNDS = 1000;
// Layout in bytes: 0 to 3 client, 4 to 7 round, 8 to 55 generated payload, 56 to 63 checksum.
constexpr orva::usize MSG = 64;

// Mixes in one byte at a time with an xor and a multiplication, so the order of the bytes matters
// as well as their values. The arithmetic is unsigned and wraps modulo 2^64. With n = 0 the start
// value comes back.
orva::u64 checksum(const u8* p, orva::usize n) {
  orva::u64 h = 1469598103934665603ull;
  for (orva::usize i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Writes a whole message of MSG bytes to m, fully determined by client and round, so a mixed-up or
// stale echo differs from what was sent.
void fill(u8* m, orva::u32 client, orva::u32 round) {
  std::memcpy(m, &client, 4);
  std::memcpy(m + 4, &round, 4);
  // The client goes into the upper 32 bits and the round into the lower ones, so client 1, round 2
  // starts from 0x100000002 and no two pairs share a start. The cast has to come before the shift,
  // since shifting a 32-bit value by 32 is undefined. Client 0, round 0 gives x = 0, which stays
  // 0, so that payload is all zero bytes.
  orva::u64 x = (orva::u64(client) << 32 | round) * 0x9E3779B97F4A7C15ull;
  for (orva::usize i = 8; i < MSG - 8; ++i) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    m[i] = static_cast<u8>(x >> 56);
  }
  // Covers the first 56 bytes, header included, and leaves out the 8 bytes that hold the checksum
  // itself.
  orva::u64 c = checksum(m, MSG - 8);
  std::memcpy(m + MSG - 8, &c, 8);
}

// One server thread per connection echoes fixed-size messages to one thread per client. The
// threads only count what goes wrong, in atomics, and the main thread checks the totals after
// joining them. The inner block ends before the last descriptor count, so the listener is closed
// by then.
TEST(TcpStream, ThreadedEchoUnderLoad) {
  int before = orva_test::open_fd_count();
  std::atomic<int> bad_checksums{0}, server_errors{0}, client_errors{0}, mismatches{0};
  std::atomic<long> echoed{0};
  {
    auto l = TcpListener::bind_addr(v4_loopback()).take_value();
    SocketAddr at = l.local_addr().value();
    std::thread acceptor([&] {
      std::vector<std::thread> workers;
      for (int i = 0; i < CLIENTS; ++i) {
        auto a = l.accept();
        if (a.is_err()) {
          ++server_errors;
          continue;
        }
        // The stream is moved into the thread's own closure, because a ends with this turn of the
        // loop. The lambda is mutable since reading and writing need a non-const stream.
        workers.emplace_back([&, s = std::move(a.value().stream)]() mutable {
          (void)s.set_read_timeout(GUARD);
          u8 m[MSG];
          for (;;) {
            auto r = orva::io::as_dyn_read(s).read_exact(MutBytes(m, MSG));
            if (r.is_err()) {
              // A client that has finished closes its socket, which ends read_exact with
              // UnexpectedEof. That is the normal way out; other errors, a time-out among them,
              // are counted.
              if (r.error().kind() != ErrorKind::UnexpectedEof) ++server_errors;
              return;
            }
            orva::u64 c;
            // Copied out because a byte buffer has no guaranteed alignment for a 64-bit read.
            std::memcpy(&c, m + MSG - 8, 8);
            if (c != checksum(m, MSG - 8)) ++bad_checksums;
            if (orva::io::as_dyn_write(s).write_all(Bytes(m, MSG)).is_err()) {
              ++server_errors;
              return;
            }
            ++echoed;
          }
        });
      }
      for (auto& w : workers) w.join();
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; ++c) {
      // The client number is captured by value, as the loop changes c while the threads are
      // running.
      clients.emplace_back([&, c] {
        auto s = TcpStream::connect_addr(at);
        if (s.is_err()) {
          ++client_errors;
          return;
        }
        TcpStream& st = s.value();
        (void)st.set_read_timeout(GUARD);
        (void)st.set_nodelay(true);
        u8 out[MSG], in[MSG];
        for (int r = 0; r < ROUNDS; ++r) {
          fill(out, c, r);
          // Each client waits for its echo before it sends again, so a connection carries at most
          // one message at a time.
          if (orva::io::as_dyn_write(st).write_all(Bytes(out, MSG)).is_err() ||
              orva::io::as_dyn_read(st).read_exact(MutBytes(in, MSG)).is_err()) {
            ++client_errors;
            return;
          }
          if (std::memcmp(in, out, MSG) != 0) ++mismatches;
        }
      });
    }
    // Clients are joined first: their streams close as their threads finish, which ends the
    // server's workers, and only then can the acceptor join them and return.
    for (auto& t : clients) t.join();
    acceptor.join();
  }
  EXPECT_EQ(client_errors.load(), 0);
  EXPECT_EQ(server_errors.load(), 0);
  EXPECT_EQ(bad_checksums.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(echoed.load(), long(CLIENTS) * ROUNDS);
  EXPECT_EQ(orva_test::open_fd_count(), before) << "every socket was closed";
}

}  // namespace

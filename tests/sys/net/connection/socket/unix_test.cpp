// The socket object: the flags and options it hands the kernel (seen by the
// fault interposer in a child), time-out and linger encodings read back
// with getsockopt, the connect-with-time-out loop, and the kernel address
// conversions checked against addresses glibc builds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <orva/net/tcp.hpp>
#include <orva/net/udp.hpp>
#include <orva/os/unix/net/datagram.hpp>
#include <orva/os/unix/net/listener.hpp>
#include <orva/os/unix/net/stream.hpp>
#include <orva/sys/net/connection/socket/unix.hpp>

#include "net/loopback.hpp"
#include "support/child.hpp"

namespace {

using orva::u8;
using orva::io::ErrorKind;
using orva::net::SocketAddr;
using orva::net::TcpListener;
using orva::net::TcpStream;
using orva::time::Duration;
using orva_test::err_text;
using orva_test::v4_loopback;
namespace sock = orva::sys::net::connection::socket;

// Runs one mode of net_probe with the interposer preloaded and env choosing its traces and faults.
// The time limit ends a child that hangs in a connect or a poll.
orva_test::ChildResult probe(const std::string& mode,
                             std::vector<std::pair<std::string, std::string>> env) {
  return orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("net_probe"),
      .args = {mode},
      .env = std::move(env),
      .fault_preload = true,
      .timeout_ms = 20000,
  });
}

// SOCK_STREAM | SOCK_CLOEXEC is 524289, SOCK_DGRAM | SOCK_CLOEXEC 524290;
// setsockopt 1 2 is SOL_SOCKET, SO_REUSEADDR; accept4's 524288 is
// SOCK_CLOEXEC; -1 asks listen for the kernel's largest backlog.
TEST(Socket, CreationFlagsAndListenerSetUp) {
  auto r = probe("flags", {{"ORVA_FAULT_SOCK_TRACE", "1"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out,
            "bind ok\nconnect ok\naccept ok\nudp ok\nunix bind ok\nunix connect ok\npair ok\n"
            "dgram ok\n");
  // Family 2 is AF_INET and 1 is AF_UNIX. The 16 after connect is the size of sockaddr_in, while
  // the unix connect passes 20, well under a full sockaddr_un, so its length follows the name.
  // SO_REUSEADDR is set for the TCP listener alone, between socket and listen.
  EXPECT_EQ(r.err,
            "-- tcp listener\nsocket 2 524289\nsetsockopt 1 2 1\nlisten 128\n"
            "-- tcp connect\nsocket 2 524289\nconnect 16\n"
            "-- tcp accept\naccept4 524288\n"
            "-- udp\nsocket 2 524290\n"
            "-- unix listener\nsocket 1 524289\nlisten -1\n"
            "-- unix connect\nsocket 1 524289\nconnect 20\n"
            "-- unix pair\nsocketpair 1 524289\n"
            "-- unix datagram\nsocket 1 524290\n");
}

// Writes carry MSG_NOSIGNAL (16384), peeks MSG_PEEK (2); ancillary receives
// MSG_CMSG_CLOEXEC (1073741824).
TEST(Socket, TransferFlags) {
  auto r = probe("io", {{"ORVA_FAULT_SOCK_TRACE", "1"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  // The trace of the connection set-up comes first and is not under test, so the comparison starts
  // at the first marker.
  auto from = r.err.find("-- stream write");
  ASSERT_NE(from, std::string::npos) << r.err;
  // For send and recv the first number is the length and the second the flags: send 3 16384 is
  // three bytes with MSG_NOSIGNAL. Plain reads carry 0, and so does the ancillary sendmsg.
  EXPECT_EQ(r.err.substr(from),
            "-- stream write\nsend 3 16384\n-- stream peek\nrecv 8 2\n-- stream read\nrecv 8 0\n"
            "socket 2 524290\n-- udp send_to\nsendto 2 16384\n-- udp peek_from\nrecvfrom 8 2\n"
            "-- udp recv_from\nrecvfrom 8 0\nsocketpair 1 524289\n-- ancillary send\nsendmsg 0\n"
            "-- ancillary recv\nrecvmsg 1073741824\n");
}

TEST(Socket, ConnectTimeoutConnectsNonBlockingThenRestoresBlocking) {
  auto r = probe("connect-timeout", {{"ORVA_FAULT_SOCK_TRACE", "1"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "connect_timeout ok\n");
  auto from = r.err.find("-- connect_timeout\n");
  ASSERT_NE(from, std::string::npos) << r.err;
  // The order matters. Non-blocking mode has to be on before connect, or the call could block past
  // the time-out, and it is switched off again so that the caller gets an ordinary blocking
  // stream.
  EXPECT_EQ(r.err.substr(from),
            "-- connect_timeout\nsocket 2 524289\nioctl-fionbio 1\nconnect 16\nioctl-fionbio 0\n");
}

TEST(Socket, InterruptedConnectIsRetriedAndAlreadyConnectedIsSuccess) {
  auto r =
      probe("connect-eintr", {{"ORVA_FAULT_SOCK_TRACE", "1"}, {"ORVA_FAULT_CONNECT_EINTR", "1"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "connect ok\npeer matches 1\n");
  // The interposer interrupts a connect, and the two adjacent lines show the retry. The attempt
  // may have completed meanwhile, in which case the kernel answers EISCONN, and that has to count
  // as success.
  EXPECT_NE(r.err.find("connect 16\nconnect 16\n"), std::string::npos) << r.err;
}

TEST(Socket, ConnectTimeoutFailures) {
  struct Case {
    const char* mode;
    // Faults for the interposer; an empty list leaves the result to the kernel.
    std::vector<std::pair<std::string, std::string>> env;
    const char* out;
  } cases[] = {
      {"refused-timeout",
       {},
       "connect_timeout err Connection refused (os error 111) ConnectionRefused\n"},
      // A hang-up whose socket reports no pending error.
      {"refused-timeout",
       {{"ORVA_FAULT_SO_ERROR_ZERO", "1"}},
       "connect_timeout err no error set after POLLHUP Uncategorized\n"},
      {"pending-timeout", {}, "connect_timeout err connection timed out TimedOut\n"},
      // An interrupted poll goes round again until the time runs out.
      {"pending-timeout",
       {{"ORVA_FAULT_POLL", "4"}, {"ORVA_FAULT_POLL_EVENTS", "4"}},
       "connect_timeout err connection timed out TimedOut\n"},
      {"pending-timeout",
       {{"ORVA_FAULT_POLL", "22"}, {"ORVA_FAULT_POLL_EVENTS", "4"}},
       "connect_timeout err Invalid argument (os error 22) InvalidInput\n"},
  };
  for (auto& c : cases) {
    // Of the two injected poll errors, 4 is EINTR and keeps the loop going until the time-out,
    // while 22 is EINVAL and ends it at once with that error.
    auto r = probe(c.mode, c.env);
    ASSERT_EQ(r.exit_code, 0) << c.mode << orva_test::describe(r);
    EXPECT_EQ(r.out, c.out) << c.mode;
  }
}

// Only a write that carries MSG_NOSIGNAL survives a closed peer with
// SIGPIPE at its default action; a vectored write uses writev, which
// cannot.
TEST(Socket, ClosedPeerIsBrokenPipeNotSignal) {
  // This has to run in a child, since a SIGPIPE at its default action would end the whole test
  // program.
  auto r = probe("closed-peer", {});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out,
            "unix write err Broken pipe (os error 32) BrokenPipe\n"
            "tcp write err Broken pipe (os error 32) BrokenPipe\n");
  auto v = probe("closed-peer-vectored", {});
  // The child is killed before it can exit, so the signal is checked here instead of an exit code.
  EXPECT_EQ(v.signal, SIGPIPE) << orva_test::describe(v);
}

TEST(Socket, EverySocketIsCloseOnExec) {
  auto l = TcpListener::bind_addr(v4_loopback()).take_value();
  auto c = TcpStream::connect_addr(l.local_addr().value()).take_value();
  auto a = l.accept().take_value();
  auto clone = c.try_clone().take_value();
  auto u = orva::net::UdpSocket::bind_addr(v4_loopback()).take_value();
  auto sp = orva::os::unix::net::UnixStream::pair().take_value();
  auto dp = orva::os::unix::net::UnixDatagram::pair().take_value();
  // An abstract name has no entry in the file system, so there is nothing to unlink afterwards. 12
  // is the length of the name without a terminator.
  auto ul = orva::os::unix::net::UnixListener::bind_addr(
                orva::os::unix::net::SocketAddr::from_abstract_name(orva::Bytes("orva-cloexec", 12))
                    .value())
                .take_value();
  // Covers each way a descriptor is made here: bind, connect, accept, try_clone and both ends of
  // each pair.
  for (int fd : {l.as_raw_fd(), c.as_raw_fd(), a.stream.as_raw_fd(), clone.as_raw_fd(),
                 u.as_raw_fd(), sp.first.as_raw_fd(), sp.second.as_raw_fd(), dp.first.as_raw_fd(),
                 dp.second.as_raw_fd(), ul.as_raw_fd()})
    EXPECT_TRUE(orva_test::is_cloexec(fd)) << fd;
  EXPECT_GE(clone.as_raw_fd(), 3);
}

// What reaches the kernel, seen by the interposer: SOL_SOCKET is 1,
// SO_RCVTIMEO 20, SO_SNDTIMEO 21, SO_LINGER 13.
TEST(Socket, TimeoutAndLingerEncoding) {
  auto r = probe("options", {{"ORVA_FAULT_SOCK_TRACE", "1"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  auto from = r.err.find("-- 500ns");
  ASSERT_NE(from, std::string::npos) << r.err;
  std::string err = r.err.substr(from);
  // Drop the listener and connection set-up between the two groups.
  auto lin = err.find("-- linger 2.9s");
  ASSERT_NE(lin, std::string::npos) << err;
  // "socket " with its trailing space cannot match inside setsockopt, so this finds the first
  // socket creation after the time-out group. Everything from there to the linger marker is
  // dropped.
  auto cut = err.find("socket ");
  err = err.substr(0, cut) + err.substr(lin);
  // Time-outs print as seconds.microseconds without padding, so 0.1 is one microsecond. 500ns
  // would truncate to 0.0, which the kernel takes as no time-out, so it is raised to the smallest
  // value; 1s+500ns may truncate to 1.0 because it is not zero. Nothing follows the zero marker,
  // as that request is refused before any system call. Linger prints on/off and seconds, 2.9s cut
  // to 2 and a huge value held at 2147483647.
  EXPECT_EQ(err,
            "-- 500ns\nsetsockopt 1 20 0.1\nsetsockopt 1 21 0.1\n"
            "-- 999ns\nsetsockopt 1 20 0.1\nsetsockopt 1 21 0.1\n"
            "-- 1s+500ns\nsetsockopt 1 20 1.0\nsetsockopt 1 21 1.0\n"
            "-- 1.5s\nsetsockopt 1 20 1.500000\nsetsockopt 1 21 1.500000\n"
            "-- max\nsetsockopt 1 20 9223372036854775807.999999\n"
            "setsockopt 1 21 9223372036854775807.999999\n"
            "-- none\nsetsockopt 1 20 0.0\nsetsockopt 1 21 0.0\n"
            "-- zero\n"
            "-- linger 2.9s\nsetsockopt 1 13 1,2\n"
            "-- linger huge\nsetsockopt 1 13 1,2147483647\n"
            "-- linger none\nsetsockopt 1 13 0,0\n");
  // The refused zero leaves no trace line, so its error is looked for in the child's own output.
  EXPECT_NE(r.out.find("zero err cannot set a 0 duration timeout InvalidInput\n"),
            std::string::npos)
      << r.out;
}

timeval raw_timeout(int fd, int name) {
  // Starts at -1 so that a call which filled in nothing cannot pass for a time-out of zero.
  timeval tv{-1, -1};
  socklen_t len = sizeof tv;
  EXPECT_EQ(getsockopt(fd, SOL_SOCKET, name, &tv, &len), 0);
  return tv;
}

// The kernel keeps time-outs in its clock ticks, so what comes back is its
// rounding of what went in: the getter must report exactly that.
TEST(Socket, TimeoutsReadBackAsTheKernelKeepsThem) {
  auto u = orva::net::UdpSocket::bind_addr(v4_loopback()).take_value();
  for (Duration d : {Duration::from_nanos(500), Duration::from_millis(1500),
                     Duration::new_(3, 999'999'999), Duration::from_secs(86400)}) {
    ASSERT_TRUE(u.set_read_timeout(d).is_ok());
    ASSERT_TRUE(u.set_write_timeout(d).is_ok());
    for (int name : {SO_RCVTIMEO, SO_SNDTIMEO}) {
      timeval tv = raw_timeout(u.as_raw_fd(), name);
      // Microseconds times 1000 gives nanoseconds; the largest, 999999, becomes 999999000 and fits
      // in 32 bits.
      Duration want = Duration::new_(tv.tv_sec, static_cast<orva::u32>(tv.tv_usec) * 1000);
      auto got = name == SO_RCVTIMEO ? u.read_timeout() : u.write_timeout();
      ASSERT_TRUE(got.is_ok() && got.value().is_some());
      EXPECT_TRUE(*got.value() == want);
      // Holds although sub-microsecond parts are cut off first: 3.999999999s is passed as
      // 3.999999s, and the kernel rounds that up to a whole tick, giving 4s.
      EXPECT_TRUE(*got.value() >= d) << "never shorter than asked";
    }
  }
  ASSERT_TRUE(u.set_read_timeout(orva::None).is_ok());
  // The kernel reports a cleared time-out as zero, which the getter has to turn into None and not
  // into a zero duration.
  EXPECT_TRUE(u.read_timeout().value().is_none());
  // A known setting goes in first, so that the refused zero below can be seen to have left it
  // alone.
  ASSERT_TRUE(u.set_write_timeout(Duration::from_secs(7)).is_ok());
  auto zero = u.set_write_timeout(Duration());
  ASSERT_TRUE(zero.is_err());
  EXPECT_EQ(err_text(zero), "cannot set a 0 duration timeout");
  EXPECT_EQ(zero.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(raw_timeout(u.as_raw_fd(), SO_SNDTIMEO).tv_sec, 7) << "the old setting stays";
}

TEST(Socket, LingerKeepsWholeSeconds) {
  auto l = TcpListener::bind_addr(v4_loopback()).take_value();
  auto c = TcpStream::connect_addr(l.local_addr().value()).take_value();
  struct linger raw {};
  socklen_t len = sizeof raw;
  ASSERT_TRUE(c.set_linger(Duration::from_millis(2900)).is_ok());
  ASSERT_EQ(getsockopt(c.as_raw_fd(), SOL_SOCKET, SO_LINGER, &raw, &len), 0);
  EXPECT_EQ(raw.l_onoff, 1);
  EXPECT_EQ(raw.l_linger, 2);
  EXPECT_TRUE(c.linger().value().value_or(Duration()) == Duration::from_secs(2));
  ASSERT_TRUE(c.set_linger(Duration::from_millis(400)).is_ok());
  // 400ms truncates to zero seconds with linger still on, which is not the same as off: closing
  // such a TCP socket resets the connection. The fallback is the maximum so that None could not
  // pass for zero.
  EXPECT_TRUE(c.linger().value().value_or(Duration::MAX()) == Duration());
  ASSERT_TRUE(c.set_linger(orva::None).is_ok());
  ASSERT_EQ(getsockopt(c.as_raw_fd(), SOL_SOCKET, SO_LINGER, &raw, &len), 0);
  EXPECT_EQ(raw.l_onoff, 0);
  EXPECT_TRUE(c.linger().value().is_none());
}

TEST(Socket, TakeErrorReportsAndClearsThePendingError) {
  auto target = orva_test::closed_port();
  auto s = sock::unix::Socket::new_(AF_INET, SOCK_STREAM).take_value();
  EXPECT_TRUE(s.take_error().value().is_none());
  // Without this the connect below would wait and return the refusal itself, leaving no pending
  // error to take.
  ASSERT_TRUE(s.set_nonblocking(true).is_ok());
  auto c = sock::socket_addr_to_c(target);
  int rc = ::connect(s.as_raw_fd(), static_cast<const sockaddr*>(c.as_ptr()), c.len);
  // A refusal on loopback can arrive before connect returns. Only a connect still in progress
  // leaves its error on the socket, so the other branch checks errno directly.
  if (rc == -1 && errno == EINPROGRESS) {
    pollfd p{s.as_raw_fd(), POLLOUT, 0};
    // A refused connect also makes the socket ready, so poll returns 1 here although the
    // connection failed.
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    auto e = s.take_error();
    ASSERT_TRUE(e.is_ok() && e.value().is_some());
    EXPECT_EQ(orva_test::os_code(*e.value()), ECONNREFUSED);
    // Reading SO_ERROR resets it in the kernel, so a caller gets the error once and has to keep
    // it.
    EXPECT_TRUE(s.take_error().value().is_none()) << "reading it clears it";
  } else {
    EXPECT_EQ(errno, ECONNREFUSED);
  }
}

TEST(Socket, NonBlockingReadWouldBlock) {
  auto p = orva::os::unix::net::UnixStream::pair().take_value();
  ASSERT_TRUE(p.first.set_nonblocking(true).is_ok());
  EXPECT_NE(fcntl(p.first.as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
  u8 b[4];
  // The second end is still open and has sent nothing. Were it closed, the read would return 0
  // instead of failing.
  auto r = p.first.read(orva::MutBytes(b, 4));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);
  ASSERT_TRUE(p.first.set_nonblocking(false).is_ok());
  EXPECT_EQ(fcntl(p.first.as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
}

// The kernel's own layout, built by glibc, is the oracle.
TEST(SocketAddrConversion, MatchesTheKernelLayout) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(8080);
  inet_pton(AF_INET, "192.0.2.33", &in.sin_addr);
  auto v4 = sock::socket_addr_to_c(orva::net::SocketAddr::from_str("192.0.2.33:8080").value());
  ASSERT_EQ(v4.len, sizeof in);
  // The comparison covers the padding at the end of sockaddr_in too, so the conversion has to
  // leave it zero.
  EXPECT_EQ(std::memcmp(v4.as_ptr(), &in, sizeof in), 0);

  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(443);
  // Set without htonl, and the same number goes to set_flowinfo below: the conversion must copy it
  // as it is, unlike the port, which is swapped to network order.
  in6.sin6_flowinfo = 0x12345;
  in6.sin6_scope_id = 7;
  inet_pton(AF_INET6, "2001:db8::ff00:42:8329", &in6.sin6_addr);
  orva::net::SocketAddrV6 a6 =
      orva::net::SocketAddrV6::from_str("[2001:db8::ff00:42:8329]:443").value();
  // The parsed text carries neither flow information nor a scope, so both are set by hand to match
  // in6.
  a6.set_flowinfo(0x12345);
  a6.set_scope_id(7);
  auto v6 = sock::socket_addr_to_c(SocketAddr(a6));
  ASSERT_EQ(v6.len, sizeof in6);
  EXPECT_EQ(std::memcmp(v6.as_ptr(), &in6, sizeof in6), 0);

  sock::SockaddrStorage st{};
  std::memcpy(&st, &in6, sizeof in6);
  auto back = sock::socket_addr_from_c(st, sizeof in6);
  ASSERT_TRUE(back.is_ok());
  EXPECT_TRUE(back.value() == SocketAddr(a6));
  // Only the first 16 bytes are replaced and the rest still holds the IPv6 address. The conversion
  // has to go by the family and must not read the leftovers.
  std::memcpy(&st, &in, sizeof in);
  EXPECT_EQ(orva_test::show<"{}">(sock::socket_addr_from_c(st, sizeof in).value()),
            "192.0.2.33:8080");
}

TEST(SocketAddrConversion, OtherFamiliesAreInvalidArgument) {
  sock::SockaddrStorage st{};
  st.ss_family = AF_UNIX;
  // 110 bytes is enough for either internet family, so it is the family and not the length that is
  // refused.
  auto r = sock::socket_addr_from_c(st, 110);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(err_text(r), "invalid argument");
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
}

TEST(SocketAddrConversion, ShortLengthsAreAssertionFailures) {
  struct Case {
    int family;
    // One byte less than the structure needs: sockaddr_in has 16 and sockaddr_in6 has 28.
    orva::usize len;
    const char* message;
  } cases[] = {
      {AF_INET, 15, "assertion failed: len >= size_of::<c::sockaddr_in>()"},
      {AF_INET6, 27, "assertion failed: len >= size_of::<c::sockaddr_in6>()"},
  };
  for (auto& c : cases) {
    // A failed assertion ends the process, so each case gets its own child, which must exit with
    // 101 and print the message.
    auto r = orva_test::run_in_child([&] {
      sock::SockaddrStorage st{};
      st.ss_family = static_cast<orva::u16>(c.family);
      (void)sock::socket_addr_from_c(st, c.len);
    });
    EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace

// Sockets on loopback against the raw C library calls: a 64-byte TCP
// request/response round trip, a 1 GiB bulk TCP transfer, and a 1200-byte
// UDP datagram sent and received. Each side of a pair runs its own server
// or peer built the same way, so the whole path is ours or the C library's.
// Two threads take part in the TCP pairs, so they are compared by wall
// time.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <orva/io/read.hpp>
#include <orva/io/write.hpp>
#include <orva/net/tcp.hpp>
#include <orva/net/udp.hpp>

namespace {

using orva::Bytes;
using orva::MutBytes;
using orva::net::TcpListener;
using orva::net::TcpStream;

constexpr size_t MSG = 64;
// A whole number of chunks: 2^30 / 65,536 = 16,384 sends. The senders count in full chunks, so a
// size that did not divide evenly would leave extra bytes in the stream for the next iteration.
constexpr size_t BULK = size_t{1} << 30;
constexpr size_t CHUNK = 64 * 1024;
constexpr size_t DGRAM = 1200;

// Port 0 lets the kernel choose a free port, so users of this address must ask the bound socket
// for the real one.
const orva::net::SocketAddr LOOPBACK(orva::net::SocketAddrV4(orva::net::Ipv4Addr(127, 0, 0, 1), 0));

// --- the C library side -------------------------------------------------------

int raw_listener(sockaddr_in& at) {
  int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  at = sockaddr_in{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  // The port is still zero at bind, which makes the kernel pick one. getsockname has to come after
  // it, because it writes the chosen port back into at, where the caller needs it to connect.
  if (bind(l, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(l, 128) != 0 ||
      getsockname(l, reinterpret_cast<sockaddr*>(&at), &len) != 0)
    std::abort();
  return l;
}

// May be called before accept on the same thread: the kernel completes the handshake for a
// listening socket and queues the connection.
int raw_connect(const sockaddr_in& at) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) std::abort();
  int one = 1;
  // Turns off Nagle's algorithm, which could hold back a small message while earlier data is
  // unacknowledged and so distort the round trip.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

// TCP keeps no message boundaries, so one recv may bring only part of the n bytes. A return of 0
// means the other side has closed; it counts as failure, which is how the echo loop learns to
// stop.
bool raw_recv_all(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool raw_send_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a send on a broken connection return an error instead of raising SIGPIPE,
    // which would by default end the process.
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void RoundTrip64_peer(benchmark::State& state) {
  sockaddr_in at;
  int l = raw_listener(at);
  int c = raw_connect(at);
  int s = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::thread echo([s] {
    char m[MSG];
    while (raw_recv_all(s, m, MSG) && raw_send_all(s, m, MSG)) {
    }
  });
  char out[MSG] = {1, 2, 3}, in[MSG];
  for (auto _ : state) {
    raw_send_all(c, out, MSG);
    raw_recv_all(c, in, MSG);
    benchmark::DoNotOptimize(in[0]);
  }
  // Must come before the join: closing the client makes the echo thread's recv return 0 and its
  // loop end. In the other order the join would wait forever.
  close(c);
  echo.join();
  close(s);
  close(l);
}

void Bulk1G_peer(benchmark::State& state) {
  sockaddr_in at;
  int l = raw_listener(at);
  int c = raw_connect(at);
  int s = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
  // Static storage lets the sender's lambda use out without capturing it.
  static char out[CHUNK], in[CHUNK];
  for (auto _ : state) {
    // The sender needs its own thread because 1 GiB does not fit into the socket buffers: a single
    // thread would block in send with nobody reading.
    std::thread sender([c] {
      for (size_t sent = 0; sent < BULK; sent += CHUNK) raw_send_all(c, out, CHUNK);
    });
    size_t got = 0;
    while (got < BULK) {
      ssize_t r = recv(s, in, CHUNK, 0);
      if (r <= 0) std::abort();
      // Reads may be of any size up to CHUNK. The total comes out at exactly BULK because the
      // sender writes no more than that, so each iteration starts with an empty stream.
      got += static_cast<size_t>(r);
    }
    sender.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BULK));
  close(c);
  close(s);
  close(l);
}

void Udp1200_peer(benchmark::State& state) {
  int a = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (bind(a, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(a, reinterpret_cast<sockaddr*>(&at), &len) != 0)
    std::abort();
  char out[DGRAM] = {7}, in[DGRAM];
  for (auto _ : state) {
    // The socket sends to its own bound address. The datagram waits in its receive buffer until
    // the recvfrom below, so one socket and one thread are enough.
    sendto(a, out, DGRAM, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&at), sizeof at);
    sockaddr_storage from;
    socklen_t flen = sizeof from;
    ssize_t n = recvfrom(a, in, DGRAM, 0, reinterpret_cast<sockaddr*>(&from), &flen);
    benchmark::DoNotOptimize(n);
  }
  close(a);
}

// --- ours ---------------------------------------------------------------------

struct TcpPair {
  // Kept with the two streams so that the listening socket lives as long as they do, as l does in
  // the raw versions.
  TcpListener listener;
  TcpStream client;
  TcpStream server;
};

TcpPair tcp_pair() {
  auto l = TcpListener::bind_addr(LOOPBACK).take_value();
  // Connects to the address the listener reports, not to LOOPBACK, whose port is 0. As on the raw
  // side, the connection waits in the queue until the accept on the next line.
  auto c = TcpStream::connect_addr(l.local_addr().value()).take_value();
  auto s = std::move(l.accept().take_value().stream);
  return TcpPair{std::move(l), std::move(c), std::move(s)};
}

void RoundTrip64_orva(benchmark::State& state) {
  TcpPair p = tcp_pair();
  (void)p.client.set_nodelay(true);
  (void)p.server.set_nodelay(true);
  // The server stream moves into its thread, as the raw descriptor is
  // copied into the peer's: a reference would put the thread's reads of it
  // on the same cache line as the client's buffers.
  std::thread echo([s = std::move(p.server)]() mutable {
    orva::u8 m[MSG];
    auto r = orva::io::as_dyn_read(s);
    auto w = orva::io::as_dyn_write(s);
    // Ends at the first read or write that fails, which the client's shutdown brings about.
    while (r.read_exact(MutBytes(m, MSG)).is_ok() && w.write_all(Bytes(m, MSG)).is_ok()) {
    }
  });
  orva::u8 out[MSG] = {1, 2, 3}, in[MSG];
  auto r = orva::io::as_dyn_read(p.client);
  auto w = orva::io::as_dyn_write(p.client);
  for (auto _ : state) {
    (void)w.write_all(Bytes(out, MSG));
    (void)r.read_exact(MutBytes(in, MSG));
    benchmark::DoNotOptimize(in[0]);
  }
  (void)p.client.shutdown(orva::net::Shutdown::Both);
  // Relies on the shutdown just before it to end the echo loop. The client itself is destroyed
  // only when p goes out of scope, after this join, so without the shutdown the thread would never
  // finish.
  echo.join();
}

void Bulk1G_orva(benchmark::State& state) {
  TcpPair p = tcp_pair();
  static orva::u8 out[CHUNK], in[CHUNK];
  for (auto _ : state) {
    // Borrowing the client is sound because the thread is joined within the same iteration, while
    // p is still alive.
    std::thread sender([&c = p.client] {
      auto w = orva::io::as_dyn_write(c);
      for (size_t sent = 0; sent < BULK; sent += CHUNK) (void)w.write_all(Bytes(out, CHUNK));
    });
    size_t got = 0;
    while (got < BULK) {
      auto r = p.server.read(MutBytes(in, CHUNK));
      // A read of 0 bytes is the end of the stream; without this check got would stop growing and
      // the loop would never end.
      if (r.is_err() || r.value() == 0) std::abort();
      got += r.value();
    }
    sender.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BULK));
}

void Udp1200_orva(benchmark::State& state) {
  auto a = orva::net::UdpSocket::bind_addr(LOOPBACK).take_value();
  // The socket's own address with the port the kernel chose, so that it receives what it sends.
  auto at = a.local_addr().value();
  orva::u8 out[DGRAM] = {7}, in[DGRAM];
  for (auto _ : state) {
    (void)a.send_to_addr(Bytes(out, DGRAM), at);
    auto r = a.recv_from(MutBytes(in, DGRAM));
    benchmark::DoNotOptimize(r.value().n);
  }
}

}  // namespace

BENCHMARK(RoundTrip64_orva)->Name("TcpRoundTrip64/orva")->UseRealTime();
BENCHMARK(RoundTrip64_peer)->Name("TcpRoundTrip64/peer")->UseRealTime();
// Fixed at four transfers, 4 GiB in all, instead of letting the library choose a count; the peer
// uses the same number.
BENCHMARK(Bulk1G_orva)
    ->Name("TcpBulk1GiB/orva")
    ->UseRealTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Bulk1G_peer)
    ->Name("TcpBulk1GiB/peer")
    ->UseRealTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
// Sender and receiver are one thread here, so this pair keeps the default timing instead of wall
// time.
BENCHMARK(Udp1200_orva)->Name("UdpSendRecv1200/orva");
BENCHMARK(Udp1200_peer)->Name("UdpSendRecv1200/peer");

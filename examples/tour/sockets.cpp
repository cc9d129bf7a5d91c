// Sockets: a TCP listener on a kernel-chosen port with a stream under the
// buffered adapters, a UDP datagram and its sender, name lookup, a refused
// connection, and a descriptor passed over a local socket pair.
#include <fcntl.h>
#include <unistd.h>

#include <orva/fmt/args.hpp>
#include <orva/io/buffered.hpp>
#include <orva/io/stdio.hpp>
#include <orva/io/write.hpp>
#include <orva/net/hostname.hpp>
#include <orva/net/socket_addrs.hpp>
#include <orva/net/tcp.hpp>
#include <orva/net/udp.hpp>
#include <orva/os/unix/net/ancillary.hpp>
#include <orva/os/unix/net/stream.hpp>

// Plays both ends of every connection on one thread, which works because the kernel queues
// connections, datagrams and pipe data until they are read. TCP comes first, then UDP, name
// lookup, failing connects and descriptor passing. The address of the first listener is kept and
// used again once that listener is gone. The order of writes, shutdowns and closes matters, since
// a read placed too early would block for good.
void tour_sockets() {
  using orva::io::stdio::_print;
  namespace net = orva::net;
  using orva::Bytes;
  using orva::MutBytes;

  // Port 0 lets the kernel pick; local_addr tells which.
  auto listener = net::TcpListener::bind("127.0.0.1:0");
  // A failed bind leaves the whole function, so the UDP and descriptor parts are skipped too.
  if (listener.is_err()) {
    _print(ORVA_FORMAT_ARGS("no loopback listener: {}\n", listener.error()));
    return;
  }
  net::SocketAddr at = listener.value().local_addr().value();
  _print(ORVA_FORMAT_ARGS("listening on port {} (non-zero: {})\n", at.port(), at.port() != 0));
  // Connecting before accepting does not deadlock: the kernel completes the handshake and holds
  // the connection in the listen queue.
  auto client = net::TcpStream::connect(at).take_value();
  auto server = listener.value().accept().take_value();
  // Just the IP is compared, as the client's own port is a different one picked by the kernel.
  _print(ORVA_FORMAT_ARGS("accepted a peer from the same host: {}\n", server.addr.ip() == at.ip()));
  {
    // The writer owns a duplicate of the stream, so its end does not close the connection and
    // client can still be shut down below. The 23 bytes fit in the 256-byte buffer and wait there
    // until the flush.
    orva::io::BufWriter<net::TcpStream> w(256, client.try_clone().take_value());
    (void)orva::io::as_dyn_write(w).write_all(Bytes("first line\nsecond line\n", 23));
  }  // flushed here
  (void)client.shutdown(net::Shutdown::Write);
  orva::io::BufReader<net::TcpStream> r(64, std::move(server.stream));
  // The loop ends on a zero count, which is end of stream. That comes from the write shutdown
  // above; client is still open, so without it the third read would wait forever.
  for (;;) {
    orva::string::String line;
    auto n = r.read_line(line);
    if (n.is_err() || n.value() == 0) break;
    _print(ORVA_FORMAT_ARGS("  server read {:?}\n", line.as_str()));
  }

  // The socket sends to its own address, so the datagram is already queued when recv_from runs.
  auto udp = net::UdpSocket::bind("127.0.0.1:0").take_value();
  (void)udp.send_to(Bytes("ping", 4), udp.local_addr().value());
  orva::u8 buf[16];
  auto got = udp.recv_from(MutBytes(buf, sizeof buf)).take_value();
  _print(ORVA_FORMAT_ARGS("udp: {} bytes, from ourselves: {}\n", got.n,
                          got.addr == udp.local_addr().value()));

  auto addrs = net::to_socket_addrs("localhost:80");
  // The order of the tests matters: value() needs a success, and index 0 needs a non-empty list.
  if (addrs.is_ok() && !addrs.value().is_empty())
    _print(ORVA_FORMAT_ARGS("localhost:80 resolves to {}\n", addrs.value()[0]));
  // Neither text has a numeric port: the first has none, the second a service name. error() is
  // read without a test, so both lookups have to fail.
  _print(ORVA_FORMAT_ARGS("\"localhost\" alone: {}\n", net::to_socket_addrs("localhost").error()));
  _print(
      ORVA_FORMAT_ARGS("\"localhost:http\": {}\n", net::to_socket_addrs("localhost:http").error()));

  net::SocketAddr closed = at;
  // The new bind runs before the assignment drops the old listener, so the kernel cannot hand out
  // the same port again, and nothing listens on closed afterwards.
  listener = net::TcpListener::bind("127.0.0.1:0");  // the old port closes with the old listener
  auto refused = net::TcpStream::connect_timeout(closed, orva::time::Duration::from_secs(2));
  if (refused.is_err())
    _print(ORVA_FORMAT_ARGS("connect to a closed port: {:?}\n", refused.error().kind()));
  auto zero = net::TcpStream::connect_timeout(closed, orva::time::Duration());
  if (zero.is_err()) _print(ORVA_FORMAT_ARGS("zero time-out: {}\n", zero.error()));

  // One end of a pipe crosses a local socket pair and is written through.
  namespace unet = orva::os::unix::net;
  auto pair = unet::UnixStream::pair().take_value();
  _print(ORVA_FORMAT_ARGS("socket pair address: {:?}\n", pair.first.local_addr().value()));
  int p[2];
  if (pipe2(p, O_CLOEXEC) == 0) {
    // Control messages start with a header that needs 8-byte alignment on 64-bit Linux. One
    // descriptor takes 24 bytes there, 16 for the header and 4 padded to 8, so 32 is enough.
    alignas(8) orva::u8 space[32];
    unet::SocketAncillary out(MutBytes(space, sizeof space));
    out.add_fds(orva::Slice<const int>(&p[1], 1));
    // On a Linux stream socket, ancillary data has to travel with at least one byte of ordinary
    // data.
    orva::io::IoSlice data[] = {Bytes("!", 1)};
    (void)pair.first.send_vectored_with_ancillary(orva::Slice<const orva::io::IoSlice>(data, 1),
                                                  out);
    // The queued message holds its own reference to the write end, so the receiver can still use
    // it after this close.
    close(p[1]);
    alignas(8) orva::u8 rspace[32];
    unet::SocketAncillary in(MutBytes(rspace, sizeof rspace));
    orva::io::IoSliceMut into[] = {MutBytes(buf, 1)};
    (void)pair.second.recv_vectored_with_ancillary(orva::Slice<orva::io::IoSliceMut>(into, 1), in);
    auto msgs = in.messages();
    while (auto m = msgs.next()) {
      // is_err is tested first because value() is meaningful on success alone.
      if (m->is_err() || !m->value().is_rights()) continue;
      auto fds = m->value().rights();
      while (auto fd = fds.next()) {
        (void)!write(*fd, "via a passed descriptor", 23);
        // A received descriptor is a new one in this process, so it needs a close of its own.
        close(*fd);
      }
    }
    char text[32] = {};
    ssize_t n = read(p[0], text, sizeof text);
    // A failed read gives -1; it is turned into length 0 and prints as an empty text.
    _print(ORVA_FORMAT_ARGS("pipe read back: {:?}\n", orva::Str(text, n > 0 ? n : 0)));
    close(p[0]);
  }
  auto host = orva::net::hostname::hostname();
  if (host.is_ok()) _print(ORVA_FORMAT_ARGS("host name is {} bytes long\n", host.value().len()));
}

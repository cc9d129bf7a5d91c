// Local streams, listeners and datagrams: addresses of each kind, peer
// credentials, descriptor and credential passing, truncation flags, and the
// Debug forms.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <orva/io/read.hpp>
#include <orva/io/write.hpp>
#include <orva/os/unix/net/ancillary.hpp>
#include <orva/os/unix/net/datagram.hpp>
#include <orva/os/unix/net/listener.hpp>
#include <orva/os/unix/net/stream.hpp>

#include "net/loopback.hpp"

namespace {

using orva::Bytes;
using orva::MutBytes;
using orva::Slice;
using orva::u8;
using orva::io::ErrorKind;
using orva::io::IoSlice;
using orva::io::IoSliceMut;
using orva::net::Shutdown;
using orva::os::unix::net::AncillaryData;
using orva::os::unix::net::SocketAddr;
using orva::os::unix::net::SocketAncillary;
using orva::os::unix::net::SocketCred;
using orva::os::unix::net::UnixDatagram;
using orva::os::unix::net::UnixListener;
using orva::os::unix::net::UnixStream;
using orva::time::Duration;
using orva_test::err_text;

// Runs Unix streams, listeners and datagram sockets against the kernel, with both ends held by one
// test on one thread. That works because the kernel queues small messages and pending connections,
// so a send or connect completes before the matching receive or accept. The ancillary tests fill a
// control buffer, send it beside ordinary data, receive into a second buffer and walk the messages
// found there. Received descriptors belong to the test and are closed by hand. GUARD limits some
// of the blocking receives, so a lost message becomes an error and not a hang.
const Duration GUARD = Duration::from_secs(20);

// The name is passed without its leading NUL. The result is unwrapped unchecked, so callers must
// stay within the 107-byte limit.
SocketAddr abstract(const std::string& name) {
  return SocketAddr::from_abstract_name(Bytes(name.data(), name.size())).take_value();
}

// Takes an explicit length because the receive buffers are not NUL-terminated.
std::string str(const u8* p, orva::usize n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(UnixStream, PairIsUnnamedAtBothEnds) {
  auto p = UnixStream::pair().take_value();
  EXPECT_TRUE(p.first.local_addr().value().is_unnamed());
  EXPECT_TRUE(p.second.peer_addr().value().is_unnamed());
  EXPECT_EQ(orva_test::show<"{:?}">(p.first.local_addr().value()), "(unnamed)");
  int fd = p.first.as_raw_fd();
  // The descriptor number differs from run to run, so the expected text is built from the live
  // one.
  EXPECT_EQ(orva_test::show<"{:?}">(p.first), "UnixStream { fd: FileDesc(" + std::to_string(fd) +
                                                  "), local: (unnamed), peer: (unnamed) }");
  ASSERT_TRUE(orva::io::as_dyn_write(p.first).write_all(Bytes("abc", 3)).is_ok());
  u8 b[3];
  ASSERT_TRUE(orva::io::as_dyn_read(p.second).read_exact(MutBytes(b, 3)).is_ok());
  EXPECT_EQ(str(b, 3), "abc");
}

TEST(UnixListener, PathListenerAndUnnamedPeers) {
  char t[] = "/tmp/orva-unix-XXXXXX";
  std::string dir = mkdtemp(t);
  std::string path = dir + "/demo.sock";
  orva::path::Path p = orva::path::Path::from_bytes(Bytes(path.data(), path.size()));
  auto l = UnixListener::bind(p).take_value();
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Succeeds before accept is called because the listener's backlog holds the connection;
  // otherwise this single thread would block here.
  auto c = UnixStream::connect(p);
  ASSERT_TRUE(c.is_ok()) << err_text(c);
  auto a = l.accept().take_value();
  EXPECT_TRUE(a.addr.is_unnamed()) << "the client did not bind";
  EXPECT_EQ(orva_test::show<"{:?}">(c.value().peer_addr().value()), "\"" + path + "\" (pathname)");
  EXPECT_EQ(orva_test::show<"{:?}">(l), "UnixListener { fd: FileDesc(" +
                                            std::to_string(l.as_raw_fd()) + "), local: \"" + path +
                                            "\" (pathname) }");
  // The first listener's socket file still occupies the path, so a second bind fails with
  // EADDRINUSE.
  auto again = UnixListener::bind(p);
  ASSERT_TRUE(again.is_err());
  EXPECT_EQ(again.error().kind(), ErrorKind::AddrInUse);
  auto nowhere =
      UnixStream::connect(orva::path::Path::from_bytes(Bytes("/nonexistent/x.sock", 19)));
  ASSERT_TRUE(nowhere.is_err());
  EXPECT_EQ(nowhere.error().kind(), ErrorKind::NotFound);
  // Closing a Unix socket does not remove its file, and rmdir accepts only an empty directory, so
  // the unlink has to come first.
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(UnixListener, AbstractNamesAndIncoming) {
  // An abstract name lives in the kernel and disappears with its socket, so this test has no file
  // to remove.
  auto l = UnixListener::bind_addr(abstract("orva-test-incoming")).take_value();
  EXPECT_EQ(orva_test::show<"{:?}">(l.local_addr().value()), "\"orva-test-incoming\" (abstract)");
  std::vector<UnixStream> clients;
  // All three connections wait in the backlog before the first accept; the vector keeps the client
  // ends open meanwhile.
  for (int i = 0; i < 3; ++i)
    clients.push_back(UnixStream::connect_addr(l.local_addr().value()).take_value());
  int n = 0;
  // The listener is still blocking, so the loop must break at the third stream or it would wait
  // for a fourth client.
  for (auto s : l.incoming()) {
    ASSERT_TRUE(s.is_ok()) << err_text(s);
    if (++n == 3) break;
  }
  // With the backlog drained, a blocking accept would never return; in nonblocking mode it reports
  // WouldBlock at once.
  ASSERT_TRUE(l.set_nonblocking(true).is_ok());
  auto none = l.accept();
  ASSERT_TRUE(none.is_err());
  EXPECT_EQ(none.error().kind(), ErrorKind::WouldBlock);
}

TEST(UnixStream, PeerCredentialsAreOurs) {
  auto p = UnixStream::pair().take_value();
  // This process created both ends, so the credentials the kernel recorded for the peer are its
  // own.
  auto c = p.first.peer_cred();
  ASSERT_TRUE(c.is_ok()) << err_text(c);
  EXPECT_EQ(c.value().uid, getuid());
  EXPECT_EQ(c.value().gid, getgid());
  ASSERT_TRUE(c.value().pid.is_some());
  EXPECT_EQ(*c.value().pid, getpid());
  EXPECT_EQ(orva_test::show<"{:?}">(c.value()),
            "UCred { uid: " + std::to_string(getuid()) + ", gid: " + std::to_string(getgid()) +
                ", pid: Some(" + std::to_string(getpid()) + ") }");
}

TEST(UnixStream, TimeoutsShutdownAndOptions) {
  auto p = UnixStream::pair().take_value();
  ASSERT_TRUE(p.first.set_read_timeout(Duration::from_millis(20)).is_ok());
  EXPECT_TRUE(p.first.read_timeout().value().value_or(Duration()) == Duration::from_millis(20));
  u8 b[4];
  // Nothing has been written, so the read waits out the 20 ms. The kernel then returns EAGAIN,
  // which is why the kind is WouldBlock and not a separate timeout kind.
  auto r = p.first.read(MutBytes(b, 4));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);
  ASSERT_TRUE(p.second.set_passcred(true).is_ok());
  EXPECT_TRUE(p.second.passcred().value());
  // Has to come after the timeout check: once the peer is shut down, reads return 0 immediately
  // instead of waiting.
  ASSERT_TRUE(p.second.shutdown(Shutdown::Both).is_ok());
  EXPECT_EQ(p.first.read(MutBytes(b, 4)).value(), 0u);
  EXPECT_TRUE(p.first.take_error().value().is_none());
  // The peer no longer receives, so the write must come back as EPIPE; an unsuppressed SIGPIPE
  // would end the process by default.
  auto w = p.first.write(Bytes("x", 1));
  ASSERT_TRUE(w.is_err());
  EXPECT_EQ(w.error().kind(), ErrorKind::BrokenPipe);
}

// pipe2 sets close-on-exec as it creates the pipe. It returns 0 on success, with the read end in
// out[0] and the write end in out[1].
int pipe_pair(int out[2]) { return pipe2(out, O_CLOEXEC); }

// Three descriptors of three kinds cross the socket; the receiver's copies
// are new numbers, close-on-exec, and work.
TEST(Ancillary, ThreeDescriptorsPassedAndUsed) {
  auto p = UnixStream::pair().take_value();
  int pipe_fds[2];
  ASSERT_EQ(pipe_pair(pipe_fds), 0);
  char tmpl[] = "/tmp/orva-anc-XXXXXX";
  int file = mkstemp(tmpl);
  ASSERT_GE(file, 0);
  // The open descriptor keeps the file alive after its name is gone, so no cleanup is needed even
  // if an assertion stops the test.
  unlink(tmpl);
  ASSERT_EQ(write(file, "from a file", 11), 11);
  auto inner = UnixStream::pair().take_value();

  // The order matters: the receiver gets the descriptors in the same sequence and uses them by
  // position below.
  int send_fds[3] = {pipe_fds[1], file, inner.first.as_raw_fd()};
  // A control message starts with a 16-byte header whose first field is 64 bits wide, hence the
  // alignment. Three descriptors take 16 + 12 bytes, padded to 32, so 64 is ample.
  alignas(8) u8 space[64];
  SocketAncillary out(MutBytes(space, sizeof space));
  ASSERT_TRUE(out.add_fds(Slice<const int>(send_fds, 3)));
  // A stream carries control data only along with at least one byte of ordinary data.
  IoSlice data[] = {Bytes("fds", 3)};
  auto sent = p.first.send_vectored_with_ancillary(Slice<const IoSlice>(data, 1), out);
  ASSERT_TRUE(sent.is_ok()) << err_text(sent);
  EXPECT_EQ(sent.value(), 3u);
  // Descriptors in flight hold their own references to the open files, so the originals can be
  // closed before the message is received.
  for (int fd : send_fds) close(fd);
  {
    // The loop above already closed this descriptor. Giving up ownership through into_raw_fd keeps
    // a destructor from closing the same number again, which could by then belong to something
    // else.
    UnixStream gone = std::move(inner.first);
    (void)std::move(gone).into_raw_fd();
  }

  alignas(8) u8 rspace[64];
  SocketAncillary in(MutBytes(rspace, sizeof rspace));
  u8 buf[8];
  IoSliceMut into[] = {MutBytes(buf, sizeof buf)};
  ASSERT_TRUE(p.second.set_read_timeout(GUARD).is_ok());
  auto got = p.second.recv_vectored_with_ancillary(Slice<IoSliceMut>(into, 1), in);
  ASSERT_TRUE(got.is_ok()) << err_text(got);
  EXPECT_EQ(str(buf, got.value()), "fds");
  EXPECT_FALSE(in.truncated());
  // The parser hands out plain integers, so the test collects them and closes them itself at the
  // end.
  std::vector<int> fds;
  auto msgs = in.messages();
  while (auto m = msgs.next()) {
    ASSERT_TRUE(m->is_ok());
    ASSERT_TRUE(m->value().is_rights());
    auto rights = m->value().rights();
    while (auto fd = rights.next()) fds.push_back(*fd);
  }
  ASSERT_EQ(fds.size(), 3u);
  for (int fd : fds) EXPECT_TRUE(orva_test::is_cloexec(fd)) << fd;

  // The sent write end was closed, so these bytes can reach pipe_fds[0] only through the received
  // copy.
  ASSERT_EQ(write(fds[0], "through the pipe", 16), 16);
  char rb[32] = {};
  ASSERT_EQ(read(pipe_fds[0], rb, sizeof rb), 16);
  EXPECT_EQ(std::string(rb, 16), "through the pipe");
  // The received descriptor shares its file offset with the one that wrote the text, which now
  // stands at 11. Reading at an explicit offset of 0 avoids having to rewind.
  ASSERT_EQ(pread(fds[1], rb, 11, 0), 11);
  EXPECT_EQ(std::string(rb, 11), "from a file");
  ASSERT_EQ(write(fds[2], "over the socket", 15), 15);
  auto n = inner.second.read(MutBytes(reinterpret_cast<u8*>(rb), sizeof rb));
  EXPECT_EQ(n.value(), 15u);
  EXPECT_EQ(std::string(rb, 15), "over the socket");
  for (int fd : fds) close(fd);
  close(pipe_fds[0]);
}

TEST(Ancillary, TooSmallBufferIsFlaggedTruncated) {
  auto p = UnixStream::pair().take_value();
  int fds[4];
  // Duplicates of standard output, so the test has four descriptors of its own to send and close.
  for (int i = 0; i < 4; ++i) fds[i] = dup(1);
  alignas(8) u8 space[64];
  SocketAncillary out(MutBytes(space, sizeof space));
  ASSERT_TRUE(out.add_fds(Slice<const int>(fds, 4)));
  IoSlice data[] = {Bytes("x", 1)};
  ASSERT_TRUE(p.first.send_vectored_with_ancillary(Slice<const IoSlice>(data, 1), out).is_ok());
  // Closed before the count is taken below, so that the count covers neither the originals nor the
  // copies still in flight.
  for (int fd : fds) close(fd);

  // Room for the header and one descriptor only.
  int before = orva_test::open_fd_count();
  // 16 bytes of header plus 4 for one descriptor, while the four that were sent need 16 + 16.
  alignas(8) u8 small[20];
  SocketAncillary in(MutBytes(small, sizeof small));
  u8 buf[4];
  IoSliceMut into[] = {MutBytes(buf, sizeof buf)};
  auto got = p.second.recv_vectored_with_ancillary(Slice<IoSliceMut>(into, 1), in);
  ASSERT_TRUE(got.is_ok()) << err_text(got);
  EXPECT_TRUE(in.truncated());
  int received = 0;
  auto msgs = in.messages();
  while (auto m = msgs.next()) {
    auto rights = m->value().rights();
    // Each delivered descriptor is closed as it is counted, so the open count returns to its
    // earlier value only if nothing else was installed.
    while (auto fd = rights.next()) {
      ++received;
      close(*fd);
    }
  }
  EXPECT_EQ(received, 1) << "the kernel delivers what fits and closes the rest";
  EXPECT_EQ(orva_test::open_fd_count(), before);
  // Adding clears the flag, even when the addition does not fit.
  EXPECT_FALSE(in.add_fds(Slice<const int>(fds, 1)));
  EXPECT_FALSE(in.truncated());
}

TEST(Ancillary, CredentialsAndSenderAddresses) {
  auto rx = UnixDatagram::bind_addr(abstract("orva-test-creds-rx")).take_value();
  // The sender is bound as well, so that the receiver has a name to report for it.
  auto tx = UnixDatagram::bind_addr(abstract("orva-test-creds-tx")).take_value();
  // The kernel attaches credentials only for a receiver that asked for them, so this must be set
  // before the send.
  ASSERT_TRUE(rx.set_passcred(true).is_ok());
  ASSERT_TRUE(rx.set_read_timeout(GUARD).is_ok());
  // The kernel checks the claimed ids against the sender, and an unprivileged process may state
  // only its own.
  SocketCred me{getpid(), getuid(), getgid()};
  alignas(8) u8 space[64];
  SocketAncillary out(MutBytes(space, sizeof space));
  ASSERT_TRUE(out.add_creds(Slice<const SocketCred>(&me, 1)));
  IoSlice data[] = {Bytes("who", 3)};
  // The destination goes by path-like bytes only for path names; reach the
  // abstract one through connect.
  ASSERT_TRUE(tx.connect_addr(rx.local_addr().value()).is_ok());
  ASSERT_TRUE(tx.send_vectored_with_ancillary(Slice<const IoSlice>(data, 1), out).is_ok());

  alignas(8) u8 rspace[64];
  SocketAncillary in(MutBytes(rspace, sizeof rspace));
  u8 buf[8];
  IoSliceMut into[] = {MutBytes(buf, sizeof buf)};
  auto got = rx.recv_vectored_with_ancillary_from(Slice<IoSliceMut>(into, 1), in);
  ASSERT_TRUE(got.is_ok()) << err_text(got);
  EXPECT_EQ(got.value().n, 3u);
  // This flag concerns the 3 data bytes; loss of control data is reported separately by the
  // ancillary buffer.
  EXPECT_FALSE(got.value().truncated);
  EXPECT_EQ(orva_test::show<"{:?}">(got.value().addr), "\"orva-test-creds-tx\" (abstract)");
  int creds = 0;
  auto msgs = in.messages();
  while (auto m = msgs.next()) {
    ASSERT_TRUE(m->is_ok());
    ASSERT_TRUE(m->value().is_credentials());
    auto cs = m->value().credentials();
    while (auto c = cs.next()) {
      EXPECT_TRUE(*c == me);
      ++creds;
    }
  }
  EXPECT_EQ(creds, 1);
}

TEST(UnixDatagram, PathsPairsAndTruncation) {
  char t[] = "/tmp/orva-dgram-XXXXXX";
  std::string dir = mkdtemp(t);
  std::string rx_path = dir + "/rx", tx_path = dir + "/tx";
  auto P = [](const std::string& s) {
    return orva::path::Path::from_bytes(Bytes(s.data(), s.size()));
  };
  auto rx = UnixDatagram::bind(P(rx_path)).take_value();
  auto tx = UnixDatagram::bind(P(tx_path)).take_value();
  ASSERT_TRUE(rx.set_read_timeout(GUARD).is_ok());
  EXPECT_EQ(tx.send_to(Bytes("hello datagram", 14), P(rx_path)).value(), 14u);
  u8 buf[32];
  // Peeking leaves the datagram queued, so the recv_from that follows returns the same 14 bytes.
  auto peeked = rx.peek_from(MutBytes(buf, sizeof buf)).take_value();
  EXPECT_EQ(peeked.n, 14u);
  auto got = rx.recv_from(MutBytes(buf, sizeof buf)).take_value();
  EXPECT_EQ(str(buf, got.n), "hello datagram");
  EXPECT_EQ(orva_test::show<"{:?}">(got.addr), "\"" + tx_path + "\" (pathname)");

  // A datagram longer than the buffer is cut and reported as such.
  IoSlice data[] = {Bytes("0123456789", 10)};
  // Nothing is added to this buffer: it goes out empty, then serves as the receive space, and must
  // still be empty afterwards.
  alignas(8) u8 space[32];
  SocketAncillary anc(MutBytes(space, sizeof space));
  ASSERT_TRUE(
      tx.send_vectored_with_ancillary_to(Slice<const IoSlice>(data, 1), anc, P(rx_path)).is_ok());
  // Only 4 of the 10 bytes fit. The kernel drops the rest of a datagram, so the later recv_from on
  // this socket does not see them.
  IoSliceMut into[] = {MutBytes(buf, 4)};
  auto cut = rx.recv_vectored_with_ancillary(Slice<IoSliceMut>(into, 1), anc).take_value();
  EXPECT_EQ(cut.n, 4u);
  EXPECT_TRUE(cut.truncated);
  EXPECT_TRUE(anc.is_empty());
  // The destination path obeys the same limit as bind: 108 bytes leave no room for the NUL.
  auto bad = tx.send_vectored_with_ancillary_to(Slice<const IoSlice>(data, 1), anc,
                                                P(std::string(108, 'x')));
  EXPECT_EQ(err_text(bad), "path must be shorter than SUN_LEN");

  auto pr = UnixDatagram::pair().take_value();
  EXPECT_EQ(pr.first.send(Bytes("abc", 3)).value(), 3u);
  EXPECT_EQ(pr.second.recv(MutBytes(buf, sizeof buf)).value(), 3u);
  int fd = pr.first.as_raw_fd();
  EXPECT_EQ(orva_test::show<"{:?}">(pr.first), "UnixDatagram { fd: FileDesc(" + std::to_string(fd) +
                                                   "), local: (unnamed), peer: (unnamed) }");
  // With no peer set, the Debug form leaves the peer field out, unlike the pair above, which
  // prints an unnamed one.
  auto unbound = UnixDatagram::unbound().take_value();
  EXPECT_EQ(orva_test::show<"{:?}">(unbound), "UnixDatagram { fd: FileDesc(" +
                                                  std::to_string(unbound.as_raw_fd()) +
                                                  "), local: (unnamed) }");
  ASSERT_TRUE(unbound.connect(P(rx_path)).is_ok());
  EXPECT_EQ(unbound.send(Bytes("z", 1)).value(), 1u);
  // connect gave the sender a default destination but no name of its own, so its address arrives
  // unnamed.
  auto from = rx.recv_from(MutBytes(buf, sizeof buf)).take_value();
  EXPECT_TRUE(from.addr.is_unnamed());
  (void)system(("rm -rf " + dir).c_str());
}

}  // namespace

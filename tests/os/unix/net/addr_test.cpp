// Local socket addresses: the path rules and lengths, the three kinds and
// their texts, and addresses read back from the kernel.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <orva/os/unix/net/addr.hpp>
#include <orva/os/unix/net/datagram.hpp>
#include <orva/os/unix/net/listener.hpp>

#include "net/loopback.hpp"

namespace {

using orva::Bytes;
using orva::io::ErrorKind;
using orva::os::unix::net::SocketAddr;
using orva::os::unix::net::UnixDatagram;
using orva::os::unix::net::UnixListener;
using orva::os::unix::net::addr::sockaddr_un;
using orva_test::err_text;

// Checks how paths, abstract names and raw kernel structures become Unix socket addresses, and how
// those report their length, kind and text. The first three tests work purely in memory, while the
// last takes the same length limit to the filesystem by binding sockets inside a temporary
// directory. The helper passes the size explicitly, so bytes after an embedded NUL still reach the
// check that must refuse them.
Bytes b(const std::string& s) { return Bytes(s.data(), s.size()); }

// A fresh directory under /tmp, removed with what is left in it.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // array.
    char t[] = "/tmp/orva-unix-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { (void)system(("rm -rf " + path).c_str()); }
  // A name inside the directory padded to exactly `total` bytes.
  std::string name_of_length(size_t total) const {
    // `total` must be at least the length of the directory plus the slash, 22 bytes here, or the
    // unsigned subtraction wraps. For 107 bytes, 85 letters are added.
    std::string p = path + "/";
    p += std::string(total - p.size(), 's');
    return p;
  }
};

TEST(UnixSocketAddr, PathRules) {
  struct Case {
    std::string path;
    const char* error;  // null: accepted
    // Two bytes of family, the path and its NUL: "a" gives 2 + 1 + 1 = 4, and 107 bytes give 110.
    // The empty path counts the family alone.
    orva::u32 len;
  } cases[] = {
      {"", nullptr, 2},
      {"a", nullptr, 4},
      {"/run/x.sock", nullptr, 2 + 11 + 1},
      {std::string(107, 'p'), nullptr, 110},
      {std::string(108, 'p'), "path must be shorter than SUN_LEN", 0},
      {std::string(5000, 'p'), "path must be shorter than SUN_LEN", 0},
      {std::string("a\0b", 3), "paths must not contain interior null bytes", 0},
      {std::string("\0abstract", 9), "paths must not contain interior null bytes", 0},
      // The NUL rule is checked first, whatever the length.
      {std::string(200, 'p') + '\0', "paths must not contain interior null bytes", 0},
  };
  for (auto& c : cases) {
    auto r = sockaddr_un(b(c.path));
    if (c.error == nullptr) {
      ASSERT_TRUE(r.is_ok()) << c.path.size();
      EXPECT_EQ(r.value().len(), c.len);
      EXPECT_EQ(r.value().raw().sun_family, AF_UNIX);
    } else {
      ASSERT_TRUE(r.is_err()) << c.path.size();
      EXPECT_EQ(err_text(r), c.error);
      EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
    }
  }
}

TEST(UnixSocketAddr, KindsAndTexts) {
  auto unnamed = sockaddr_un(Bytes()).take_value();
  EXPECT_TRUE(unnamed.is_unnamed());
  EXPECT_TRUE(unnamed.as_pathname().is_none());
  EXPECT_TRUE(unnamed.as_abstract_name().is_none());
  EXPECT_EQ(orva_test::show<"{:?}">(unnamed), "(unnamed)");

  auto path = sockaddr_un(b("/tmp/demo \"x\".sock")).take_value();
  EXPECT_FALSE(path.is_unnamed());
  ASSERT_TRUE(path.as_pathname().is_some());
  EXPECT_EQ(orva_test::show<"{}">(*path.as_pathname()), "/tmp/demo \"x\".sock");
  EXPECT_EQ(orva_test::show<"{:?}">(path), "\"/tmp/demo \\\"x\\\".sock\" (pathname)");

  // The length is given as 7 because the name holds a NUL in the middle, which is legal in an
  // abstract name but not in a path.
  auto abs = SocketAddr::from_abstract_name(Bytes("tour\0\x01z", 7)).take_value();
  // The extra 1 is the leading NUL that marks the name as abstract; no closing NUL is counted.
  EXPECT_EQ(abs.len(), 2u + 1 + 7);
  ASSERT_TRUE(abs.as_abstract_name().is_some());
  EXPECT_EQ(abs.as_abstract_name()->len, 7u);
  EXPECT_TRUE(abs.as_pathname().is_none());
  EXPECT_EQ(orva_test::show<"{:?}">(abs), "\"tour\\0\\x01z\" (abstract)");
  // With its leading NUL a 107-byte name fills the 108 bytes of sun_path, so the limit equals that
  // for paths.
  EXPECT_TRUE(SocketAddr::from_abstract_name(b(std::string(107, 'n'))).is_ok());
  EXPECT_EQ(err_text(SocketAddr::from_abstract_name(b(std::string(108, 'n')))),
            "path must be shorter than SUN_LEN");
}

TEST(UnixSocketAddr, FromParts) {
  orva::os::unix::net::addr::SockaddrUn raw{};
  raw.sun_family = AF_INET;
  auto zero = SocketAddr::from_parts(raw, 0);
  ASSERT_TRUE(zero.is_ok()) << "a zero length is unnamed whatever the family";
  EXPECT_TRUE(zero.value().is_unnamed());
  // The same structure with a nonzero length now has its family checked, and AF_INET is refused.
  auto wrong = SocketAddr::from_parts(raw, 16);
  ASSERT_TRUE(wrong.is_err());
  EXPECT_EQ(err_text(wrong), "file descriptor did not correspond to a Unix socket");
  EXPECT_EQ(wrong.error().kind(), ErrorKind::InvalidInput);
  raw.sun_family = AF_UNIX;
  std::memcpy(raw.sun_path, "/x\0", 3);
  // Length 5 is the family, "/x" and the closing NUL; the NUL does not show up in the pathname.
  auto ok = SocketAddr::from_parts(raw, 5);
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(orva_test::show<"{:?}">(ok.value()), "\"/x\" (pathname)");
}

// 107 bytes is the longest path that fits with its NUL; 108 is refused
// before any system call.
TEST(UnixSocketAddr, LongestPathBinds) {
  TempDir dir;
  std::string p107 = dir.name_of_length(107);
  auto l = UnixListener::bind(orva::path::Path::from_bytes(b(p107)));
  ASSERT_TRUE(l.is_ok()) << err_text(l);
  auto back = l.value().local_addr().take_value();
  ASSERT_TRUE(back.as_pathname().is_some());
  EXPECT_EQ(orva_test::show<"{}">(*back.as_pathname()), p107);
  EXPECT_EQ(access(p107.c_str(), F_OK), 0);

  std::string p108 = dir.name_of_length(108);
  // Counted just before the refused bind, so that an unchanged count afterwards shows no
  // descriptor was left open.
  int before = orva_test::open_fd_count();
  auto too_long = UnixListener::bind(orva::path::Path::from_bytes(b(p108)));
  ASSERT_TRUE(too_long.is_err());
  EXPECT_EQ(err_text(too_long), "path must be shorter than SUN_LEN");
  EXPECT_EQ(orva_test::open_fd_count(), before);
  EXPECT_NE(access(p108.c_str(), F_OK), 0);
  auto d = UnixDatagram::bind(orva::path::Path::from_bytes(b(p108)));
  EXPECT_EQ(err_text(d), "path must be shorter than SUN_LEN");
}

}  // namespace

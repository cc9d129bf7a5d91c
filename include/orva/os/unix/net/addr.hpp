// Local socket addresses: a path name, an abstract name (Linux: a name in
// its own namespace, first path byte 0, no file behind it), or unnamed. The
// kind follows from the length the kernel reported and the first path byte.
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/path.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/str.hpp>

namespace orva::os::unix::net::addr {

inline constexpr usize SUN_PATH_LEN = 108;
// The family field in front of the path.
inline constexpr u32 SUN_PATH_OFFSET = 2;

struct SockaddrUn {
  u16 sun_family;
  u8 sun_path[SUN_PATH_LEN];
};
static_assert(sizeof(SockaddrUn) == 110 && alignof(SockaddrUn) == 2);

class SocketAddr;

// The kernel's form of a path. A 0 byte is "paths must not contain interior
// null bytes"; 108 bytes or more is "path must be shorter than SUN_LEN". An
// empty path gives the unnamed address.
ORVA_EXPORT orva::io::Result<SocketAddr> sockaddr_un(Bytes path);

class SocketAddr {
 public:
  SocketAddr(const SockaddrUn& addr, u32 len) : addr_(addr), len_(len) {}

  // Wraps what the kernel reported: a length of 0 means unnamed; otherwise
  // a family other than AF_UNIX is "file descriptor did not correspond to a
  // Unix socket".
  ORVA_EXPORT static orva::io::Result<SocketAddr> from_parts(const SockaddrUn& addr, u32 len);
  static orva::io::Result<SocketAddr> from_pathname(path::Path p) {
    return sockaddr_un(p.as_bytes());
  }
  // A name in the abstract namespace, up to 107 bytes, 0 bytes allowed.
  ORVA_EXPORT static orva::io::Result<SocketAddr> from_abstract_name(Bytes name);

  bool is_unnamed() const { return len_ == SUN_PATH_OFFSET; }
  Option<path::Path> as_pathname() const {
    if (len_ <= SUN_PATH_OFFSET || addr_.sun_path[0] == 0) return None;
    return path::Path::from_bytes(Bytes(addr_.sun_path, path_len() - 1));
  }
  Option<Bytes> as_abstract_name() const {
    if (len_ <= SUN_PATH_OFFSET || addr_.sun_path[0] != 0) return None;
    return Bytes(addr_.sun_path + 1, path_len() - 1);
  }

  const SockaddrUn& raw() const { return addr_; }
  u32 len() const { return len_; }

 private:
  // Path bytes the length covers, never beyond the array.
  usize path_len() const {
    usize n = len_ - SUN_PATH_OFFSET;
    return n < SUN_PATH_LEN ? n : SUN_PATH_LEN;
  }
  SockaddrUn addr_;
  u32 len_;
};
static_assert(sizeof(SocketAddr) == 116);

}  // namespace orva::os::unix::net::addr

namespace orva::os::unix::net {
using addr::SocketAddr;
}  // namespace orva::os::unix::net

namespace orva::fmt {
// "(unnamed)", the path's debug form + " (pathname)", or the name's
// byte-string debug form + " (abstract)".
template <>
struct Debug<os::unix::net::SocketAddr> {
  ORVA_EXPORT static Result fmt(const os::unix::net::SocketAddr& a, Formatter& f);
};
}  // namespace orva::fmt

/*
 * Builds Unix socket addresses from paths, abstract names and raw kernel results, and prints the
 * three kinds. The kind is carried by the stored length together with the first path byte, so each
 * constructor must compute the length exactly.
 */
#include <sys/socket.h>
#include <sys/un.h>

#include <orva/bstr.hpp>
#include <orva/os/unix/net/addr.hpp>
#include <orva/sys/net/connection/socket.hpp>

namespace orva::os::unix::net::addr {

// These structures are handed to the kernel as they are, so a layout mismatch has to stop the
// build.
static_assert(sizeof(SockaddrUn) == sizeof(::sockaddr_un) &&
              offsetof(::sockaddr_un, sun_path) == SUN_PATH_OFFSET &&
              sizeof(::sockaddr_un::sun_path) == SUN_PATH_LEN);

namespace {

constexpr u16 AF_UNIX_ = static_cast<u16>(sys::net::connection::socket::AF_UNIX_);

orva::io::Error static_error(const orva::io::StaticMessage& m) {
  return orva::io::Error::from_static_message(m);
}

}  // namespace

orva::io::Result<SocketAddr> sockaddr_un(Bytes path) {
  for (u8 b : path)
    if (b == 0) return Err{static_error(orva::io::messages::PATH_INTERIOR_NUL)};
  // The comparison is >= to keep one byte for the NUL: with a 108-byte sun_path the longest path
  // is 107 bytes.
  if (path.len >= SUN_PATH_LEN) return Err{static_error(orva::io::messages::PATH_TOO_LONG_SUN_LEN)};
  SockaddrUn a{};
  a.sun_family = AF_UNIX_;
  if (path.len != 0) __builtin_memcpy(a.sun_path, path.ptr, path.len);
  // Counts the NUL for a real path: at offset 2, "/tmp" gives 2 + 4 + 1 = 7. An empty path gives
  // the bare offset, which means unnamed.
  u32 len = path.len == 0 ? SUN_PATH_OFFSET : SUN_PATH_OFFSET + static_cast<u32>(path.len) + 1;
  return SocketAddr(a, len);
}

orva::io::Result<SocketAddr> SocketAddr::from_parts(const SockaddrUn& addr, u32 len) {
  // Length 0 means no address was written, so the family is not checked and the result is unnamed.
  if (len == 0) return SocketAddr(addr, SUN_PATH_OFFSET);
  if (addr.sun_family != AF_UNIX_) return Err{static_error(orva::io::messages::NOT_UNIX_SOCKET)};
  return SocketAddr(addr, len);
}

orva::io::Result<SocketAddr> SocketAddr::from_abstract_name(Bytes name) {
  if (name.len + 1 > SUN_PATH_LEN)
    return Err{static_error(orva::io::messages::PATH_TOO_LONG_SUN_LEN)};
  SockaddrUn a{};
  a.sun_family = AF_UNIX_;
  // Byte 0 stays zero from the initializer; that leading NUL marks the name as abstract.
  if (name.len != 0) __builtin_memcpy(a.sun_path + 1, name.ptr, name.len);
  // No terminator is counted, because NULs are part of an abstract name: "abc" gives 2 + 1 + 3 =
  // 6.
  return SocketAddr(a, SUN_PATH_OFFSET + 1 + static_cast<u32>(name.len));
}

}  // namespace orva::os::unix::net::addr

namespace orva::fmt {

Result Debug<os::unix::net::SocketAddr>::fmt(const os::unix::net::SocketAddr& a, Formatter& f) {
  if (auto p = a.as_pathname()) {
    if (Debug<path::Path>::fmt(*p, f).is_err()) return RESULT_ERR;
    return f.write_str(" (pathname)");
  }
  if (auto n = a.as_abstract_name()) {
    if (Debug<bstr::ByteStr>::fmt(bstr::ByteStr{*n}, f).is_err()) return RESULT_ERR;
    return f.write_str(" (abstract)");
  }
  return f.write_str("(unnamed)");
}

}  // namespace orva::fmt

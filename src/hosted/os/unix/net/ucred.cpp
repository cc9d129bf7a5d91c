/*
 * Reads the credentials of a Unix socket's peer from the kernel and formats them for debugging.
 */
#include <sys/socket.h>

#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/os/unix/net/ucred.hpp>

namespace orva::os::unix::net::ucred {

namespace so = sys::net::connection::socket::unix;

orva::io::Result<UCred> peer_cred(const so::Socket& s) {
  ::ucred c{1, 1, 1};
  // Goes in as the room in c and comes back as the bytes written, so the check below can notice a
  // short answer.
  socklen_t len = sizeof c;
  int rc = ::getsockopt(s.as_raw_fd(), SOL_SOCKET, SO_PEERCRED, &c, &len);
  if (rc != 0 || len != sizeof c) return Err{orva::io::Error::last_os_error()};
  return UCred{c.uid, c.gid, Option<i32>(c.pid)};
}

}  // namespace orva::os::unix::net::ucred

namespace orva::fmt {

namespace {
// Wraps the optional pid so that it can have its own Debug form.
struct PidField {
  Option<i32> pid;
};
}  // namespace

template <>
struct Debug<PidField> {
  static Result fmt(const PidField& p, Formatter& f) {
    if (p.pid.is_none()) return f.write_str("None");
    i32 v = *p.pid;
    // A pid of 42 prints as Some(42).
    return f.debug_tuple("Some").field(DynDebug::of(v)).finish();
  }
};

Result Debug<os::unix::net::UCred>::fmt(const os::unix::net::UCred& c, Formatter& f) {
  PidField pid{c.pid};
  return f.debug_struct("UCred")
      .field("uid", DynDebug::of(c.uid))
      .field("gid", DynDebug::of(c.gid))
      .field("pid", DynDebug::of(pid))
      .finish();
}

}  // namespace orva::fmt

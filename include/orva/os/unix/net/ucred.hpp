// The credentials of the process at the other end of a local stream, as the
// kernel recorded them when the connection was made (SO_PEERCRED).
#pragma once

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/support/option.hpp>
#include <orva/sys/net/connection/socket/unix.hpp>

namespace orva::os::unix::net::ucred {

struct UCred {
  u32 uid;
  u32 gid;
  Option<i32> pid;
};

// getsockopt(SO_PEERCRED) into a record pre-set to pid 1, uid 1, gid 1; the
// call must succeed with exactly 12 bytes, else the last OS error.
ORVA_EXPORT orva::io::Result<UCred> peer_cred(const sys::net::connection::socket::unix::Socket& s);

}  // namespace orva::os::unix::net::ucred

namespace orva::os::unix::net {
using ucred::UCred;
}  // namespace orva::os::unix::net

namespace orva::fmt {
// UCred { uid: U, gid: G, pid: Some(P) }.
template <>
struct Debug<os::unix::net::UCred> {
  ORVA_EXPORT static Result fmt(const os::unix::net::UCred& c, Formatter& f);
};
}  // namespace orva::fmt

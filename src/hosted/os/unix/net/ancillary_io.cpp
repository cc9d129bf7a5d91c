/*
 * Sends and receives socket data together with control messages, through sendmsg and recvmsg.
 * Sending attaches the messages already placed in the ancillary buffer; receiving offers the whole
 * buffer and then records how much the kernel filled. The two receive variants share recv_msg and
 * differ in whether they ask for the sender's address.
 */
#include <sys/socket.h>
#include <sys/uio.h>

#include <orva/os/unix/net/ancillary.hpp>

#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::os::unix::net::ancillary {

using sys::pal::unix::cvt;

namespace {

orva::io::Result<usize> to_count(ssize_t r) {
  auto c = cvt(r);
  if (c.is_err()) return Err{c.take_error()};
  return static_cast<usize>(c.value());
}

// name and name_len go together: both are null when the sender is not wanted, otherwise name_len
// holds the room on entry and the reported length on return.
orva::io::Result<RecvAncillary> recv_msg(const Socket& socket, Slice<orva::io::IoSliceMut> bufs,
                                         SocketAncillary& ancillary, addr::SockaddrUn* name,
                                         u32* name_len) {
  msghdr msg{};
  msg.msg_name = name;
  msg.msg_namelen = name != nullptr ? *name_len : 0;
  // The cast relies on IoSliceMut having the same layout as iovec.
  msg.msg_iov = reinterpret_cast<iovec*>(bufs.ptr);
  // The kernel rejects a call with too many buffers, so the excess is left out and the returned
  // count tells the caller how far it got.
  msg.msg_iovlen = bufs.len < sys::fd::unix::MAX_IOV ? bufs.len : sys::fd::unix::MAX_IOV;
  MutBytes space = ancillary.buffer();
  if (space.len != 0) {
    msg.msg_control = space.ptr;
    msg.msg_controllen = space.len;
  }
  // The flag makes received descriptors close-on-exec from the moment they arrive, leaving no gap
  // in which another thread's spawn could inherit them.
  auto n = to_count(::recvmsg(socket.as_raw_fd(), &msg, MSG_CMSG_CLOEXEC));
  if (n.is_err()) return Err{n.take_error()};
  // recvmsg has overwritten msg_controllen with the bytes it filled, and MSG_CTRUNC reports that
  // control data was dropped for lack of room.
  ancillary.set_received(msg.msg_controllen, (msg.msg_flags & MSG_CTRUNC) != 0);
  if (name_len != nullptr) *name_len = msg.msg_namelen;
  // MSG_TRUNC means the datagram was longer than the buffers and its tail is lost.
  return RecvAncillary{n.value(), (msg.msg_flags & MSG_TRUNC) != 0};
}

}  // namespace

orva::io::Result<usize> send_vectored_with_ancillary_to(const Socket& socket,
                                                        Slice<const orva::io::IoSlice> bufs,
                                                        SocketAncillary& ancillary,
                                                        Option<Bytes> path) {
  // Declared out here because msg_name points into it until sendmsg returns.
  Option<SocketAddr> dest;
  if (path.is_some()) {
    auto a = addr::sockaddr_un(*path);
    if (a.is_err()) return Err{a.take_error()};
    dest = a.value();
  }
  msghdr msg{};
  if (dest.is_some()) {
    msg.msg_name = const_cast<addr::SockaddrUn*>(&dest->raw());
    msg.msg_namelen = dest->len();
  }
  msg.msg_iov = const_cast<iovec*>(reinterpret_cast<const iovec*>(bufs.ptr));
  msg.msg_iovlen = bufs.len < sys::fd::unix::MAX_IOV ? bufs.len : sys::fd::unix::MAX_IOV;
  // Just the filled part is sent; with no messages the control fields stay null and zero.
  if (ancillary.len() != 0) {
    msg.msg_control = ancillary.buffer().ptr;
    msg.msg_controllen = ancillary.len();
  }
  ancillary.clear_truncated();
  return to_count(::sendmsg(socket.as_raw_fd(), &msg, 0));
}

orva::io::Result<RecvAncillary> recv_vectored_with_ancillary(const Socket& socket,
                                                             Slice<orva::io::IoSliceMut> bufs,
                                                             SocketAncillary& ancillary) {
  return recv_msg(socket, bufs, ancillary, nullptr, nullptr);
}

orva::io::Result<RecvAncillaryFrom> recv_vectored_with_ancillary_from(
    const Socket& socket, Slice<orva::io::IoSliceMut> bufs, SocketAncillary& ancillary) {
  addr::SockaddrUn name{};
  u32 len = sizeof name;
  auto r = recv_msg(socket, bufs, ancillary, &name, &len);
  if (r.is_err()) return Err{r.take_error()};
  // A sender that was never bound can report length 0, which from_parts turns into an unnamed
  // address.
  auto a = SocketAddr::from_parts(name, len);
  if (a.is_err()) return Err{a.take_error()};
  return RecvAncillaryFrom{r.value().n, r.value().truncated, a.value()};
}

}  // namespace orva::os::unix::net::ancillary

// Ancillary data of local sockets: descriptors (SCM_RIGHTS) and credentials
// (SCM_CREDENTIALS) in a buffer the caller owns, laid out as the kernel's
// control messages: a 64-bit length (header and data), a 32-bit level, a
// 32-bit type, the data, and padding to a multiple of 8.
//
//   alignas(8) u8 space[64];
//   SocketAncillary anc(MutBytes(space, sizeof space));
//   anc.add_fds(fds);
//   stream.send_vectored_with_ancillary(bufs, anc);
//
// Received descriptors are close-on-exec (MSG_CMSG_CLOEXEC) and owned by the
// receiver, who adopts them (OwnedFd::from_raw_fd) or closes them.
// Headers are read and written with memcpy, so the buffer needs no
// particular alignment.
#pragma once

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/os/fd/owned.hpp>
#include <orva/os/unix/net/addr.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>
#include <orva/sys/net/connection/socket/unix.hpp>

namespace orva::os::unix::net::ancillary {

using fd::RawFd;

inline constexpr i32 SOL_SOCKET_ = 1;
inline constexpr i32 SCM_RIGHTS_ = 1;
inline constexpr i32 SCM_CREDENTIALS_ = 2;
inline constexpr usize CMSG_HEADER = 16;

constexpr usize cmsg_align(usize n) { return (n + 7) & ~usize{7}; }
// Bytes one message of `data_len` bytes occupies.
constexpr usize cmsg_space(usize data_len) { return CMSG_HEADER + cmsg_align(data_len); }

// The kernel's struct ucred: process, user and group.
struct SocketCred {
  i32 pid;
  u32 uid;
  u32 gid;

  friend constexpr bool operator==(const SocketCred& a, const SocketCred& b) {
    return a.pid == b.pid && a.uid == b.uid && a.gid == b.gid;
  }
};
static_assert(sizeof(SocketCred) == 12);

// One control message as found in a buffer.
struct ControlMessage {
  i32 level;
  i32 type;
  Bytes data;
  // Offset of the next message (past this one's padding), at most the
  // buffer's length.
  usize next;
};

// The message at `offset` of the used bytes `control`: none unless its
// 16-byte header lies within them, declares a length of at least 16 and the
// whole message fits.
ORVA_EXPORT Option<ControlMessage> read_cmsg(Bytes control, usize offset);

// Descriptors of an SCM_RIGHTS message, 4 bytes each; a tail shorter than
// that is ignored.
class ScmRights {
 public:
  explicit ScmRights(Bytes data) : data_(data) {}
  Option<RawFd> next() {
    if (data_.len < 4) return None;
    RawFd fd;
    __builtin_memcpy(&fd, data_.ptr, 4);
    data_ = data_.from(4);
    return fd;
  }
  usize remaining() const { return data_.len / 4; }

 private:
  Bytes data_;
};

// Credentials of an SCM_CREDENTIALS message, 12 bytes each.
class ScmCredentials {
 public:
  explicit ScmCredentials(Bytes data) : data_(data) {}
  Option<SocketCred> next() {
    if (data_.len < sizeof(SocketCred)) return None;
    SocketCred c;
    __builtin_memcpy(&c, data_.ptr, sizeof c);
    data_ = data_.from(sizeof c);
    return c;
  }
  usize remaining() const { return data_.len / sizeof(SocketCred); }

 private:
  Bytes data_;
};

// A message of a level and type this library does not interpret.
struct AncillaryError {
  i32 level;
  i32 type;
};

class AncillaryData {
 public:
  enum class Kind : u8 { ScmRights = 0, ScmCredentials = 1 };
  AncillaryData(Kind k, Bytes data) : kind_(k), data_(data) {}

  Kind kind() const { return kind_; }
  bool is_rights() const { return kind_ == Kind::ScmRights; }
  bool is_credentials() const { return kind_ == Kind::ScmCredentials; }
  ScmRights rights() const { return ScmRights(data_); }
  ScmCredentials credentials() const { return ScmCredentials(data_); }
  Bytes data() const { return data_; }

 private:
  Kind kind_;
  Bytes data_;
};

using MessageResult = Result<AncillaryData, AncillaryError>;

// The messages of a control buffer, in order.
class Messages {
 public:
  explicit Messages(Bytes used) : buf_(used), offset_(0) {}
  Option<MessageResult> next() {
    auto m = read_cmsg(buf_, offset_);
    if (m.is_none()) {
      offset_ = buf_.len;
      return None;
    }
    offset_ = m->next;
    if (m->level == SOL_SOCKET_ && m->type == SCM_RIGHTS_)
      return MessageResult(AncillaryData(AncillaryData::Kind::ScmRights, m->data));
    if (m->level == SOL_SOCKET_ && m->type == SCM_CREDENTIALS_)
      return MessageResult(AncillaryData(AncillaryData::Kind::ScmCredentials, m->data));
    return MessageResult(Err{AncillaryError{m->level, m->type}});
  }

 private:
  Bytes buf_;
  usize offset_;
};

class SocketAncillary {
 public:
  explicit SocketAncillary(MutBytes buffer) : buffer_(buffer), length_(0), truncated_(false) {}

  usize capacity() const { return buffer_.len; }
  bool is_empty() const { return length_ == 0; }
  usize len() const { return length_; }
  // The kernel cut control data off (MSG_CTRUNC) on the last receive.
  bool truncated() const { return truncated_; }
  Messages messages() const { return Messages(Bytes(buffer_.ptr, length_)); }
  void clear() {
    length_ = 0;
    truncated_ = false;
  }

  // Appends one message; false (and nothing changed but the truncation
  // flag) when it does not fit.
  ORVA_EXPORT bool add_fds(Slice<const RawFd> fds);
  ORVA_EXPORT bool add_creds(Slice<const SocketCred> creds);

  // The socket layer's view: the whole buffer, and what a send or receive
  // did to it.
  MutBytes buffer() const { return buffer_; }
  void set_received(usize length, bool truncated) {
    length_ = length;
    truncated_ = truncated;
  }
  void clear_truncated() { truncated_ = false; }

 private:
  MutBytes buffer_;
  usize length_;
  bool truncated_;
};

using sys::net::connection::socket::unix::Socket;

// A receive's byte count and whether the datagram was cut short (MSG_TRUNC).
struct RecvAncillary {
  usize n;
  bool truncated;
};
struct RecvAncillaryFrom {
  usize n;
  bool truncated;
  SocketAddr addr;
};

// sendmsg with the buffers and the used bytes of `ancillary` (no control
// data when none are used), to `path` when given (its address built as by
// sockaddr_un, with the same errors).
ORVA_EXPORT orva::io::Result<usize> send_vectored_with_ancillary_to(
    const Socket& socket, Slice<const orva::io::IoSlice> bufs, SocketAncillary& ancillary,
    Option<Bytes> path);
// recvmsg(..., MSG_CMSG_CLOEXEC) with the whole buffer of `ancillary` as
// control space; afterwards its length is the control data received and
// its truncation flag MSG_CTRUNC.
ORVA_EXPORT orva::io::Result<RecvAncillary> recv_vectored_with_ancillary(
    const Socket& socket, Slice<orva::io::IoSliceMut> bufs, SocketAncillary& ancillary);
// The same, with the sender's address.
ORVA_EXPORT orva::io::Result<RecvAncillaryFrom> recv_vectored_with_ancillary_from(
    const Socket& socket, Slice<orva::io::IoSliceMut> bufs, SocketAncillary& ancillary);

}  // namespace orva::os::unix::net::ancillary

namespace orva::os::unix::net {
using ancillary::AncillaryData;
using ancillary::AncillaryError;
using ancillary::Messages;
using ancillary::RecvAncillary;
using ancillary::RecvAncillaryFrom;
using ancillary::ScmCredentials;
using ancillary::ScmRights;
using ancillary::SocketAncillary;
using ancillary::SocketCred;
}  // namespace orva::os::unix::net

/*
 * Encodes and decodes the control messages that travel beside socket data, such as descriptors and
 * credentials. Adding a message reserves zeroed space at the end of the buffer, then walks the
 * headers to find that slot and fills it in. Reading decodes one message at a given offset and
 * reports where the next one starts, so a caller iterates by feeding that offset back.
 */
#include <sys/socket.h>

#include <orva/os/unix/net/ancillary.hpp>

namespace orva::os::unix::net::ancillary {

static_assert(sizeof(cmsghdr) == CMSG_HEADER && CMSG_LEN(0) == CMSG_HEADER);
static_assert(CMSG_SPACE(12) == cmsg_space(12) && CMSG_SPACE(4) == cmsg_space(4));
static_assert(SCM_RIGHTS_ == SCM_RIGHTS && SCM_CREDENTIALS_ == SCM_CREDENTIALS);
static_assert(sizeof(SocketCred) == sizeof(ucred) && offsetof(ucred, uid) == 4);

namespace {

// Copied with memcpy because the byte buffer need not be aligned for a u64.
u64 header_len(const u8* base, usize off) {
  u64 len;
  __builtin_memcpy(&len, base + off, 8);
  return len;
}

// Aligned length, or none where the rounding would overflow.
Option<usize> aligned(u64 len) {
  // Rounding up to a multiple of 8 can add 7, so a larger length would wrap to a tiny one and slip
  // past the bounds checks.
  if (len > UINT64_MAX - 7) return None;
  return static_cast<usize>(cmsg_align(len));
}

// The header after the one at `off` within `used` bytes, by the C library's
// CMSG_NXTHDR rule: the current length must cover a header, and the next
// header and its own rounded length must both lie inside.
Option<usize> next_header(const u8* base, usize used, usize off) {
  u64 len = header_len(base, off);
  if (len < CMSG_HEADER) return None;
  auto a = aligned(len);
  if (a.is_none() || *a > used - off) return None;
  usize n = off + *a;
  if (used - n < CMSG_HEADER) return None;
  // A freshly zeroed slot has length 0, which passes here, so the walk can land on it.
  auto an = aligned(header_len(base, n));
  if (an.is_none() || *an > used - n) return None;
  return n;
}

bool add_message(SocketAncillary& self, usize& length, const void* src, usize count,
                 usize elem_size, i32 type) {
  self.clear_truncated();
  // Dividing first keeps the product from overflowing and holds the data size within 32 bits.
  if (count > 0xFFFF'FFFFu / elem_size) return false;
  usize data_size = count * elem_size;
  usize space = cmsg_space(data_size);
  MutBytes buf = self.buffer();
  if (length > buf.len || space > buf.len - length) return false;
  usize new_length = length + space;
  __builtin_memset(buf.ptr + length, 0, space);
  // Must grow before the walk, which looks no further than this length.
  length = new_length;

  // The walk ends on the new slot, whose zero length stops it. With one descriptor stored (16 + 4,
  // rounded to 24), the next message lands at offset 24.
  usize last = 0;
  for (;;) {
    auto n = next_header(buf.ptr, length, last);
    if (n.is_none()) break;
    last = *n;
  }
  // The stored length leaves out the padding, so a reader recovers the exact data size: 20 for one
  // descriptor, though it occupies 24.
  u64 cmsg_len = CMSG_HEADER + data_size;
  i32 level = SOL_SOCKET_;
  __builtin_memcpy(buf.ptr + last, &cmsg_len, 8);
  __builtin_memcpy(buf.ptr + last + 8, &level, 4);
  __builtin_memcpy(buf.ptr + last + 12, &type, 4);
  if (data_size != 0) __builtin_memcpy(buf.ptr + last + CMSG_HEADER, src, data_size);
  return true;
}

}  // namespace

Option<ControlMessage> read_cmsg(Bytes control, usize offset) {
  if (offset > control.len || control.len - offset < CMSG_HEADER) return None;
  u64 len = header_len(control.ptr, offset);
  if (len < CMSG_HEADER || len > control.len - offset) return None;
  ControlMessage m;
  __builtin_memcpy(&m.level, control.ptr + offset + 8, 4);
  __builtin_memcpy(&m.type, control.ptr + offset + 12, 4);
  m.data = control.sub(offset + CMSG_HEADER, offset + len);
  usize step = cmsg_align(len);  // len <= control.len, so no overflow
  usize rest = control.len - offset;
  // The last message may lack its padding: length 20 in a 20-byte buffer rounds to 24, and the
  // clamp puts next at 20, where the following read returns none.
  m.next = offset + (step < rest ? step : rest);
  return m;
}

bool SocketAncillary::add_fds(Slice<const RawFd> fds) {
  return add_message(*this, length_, fds.ptr, fds.len, sizeof(RawFd), SCM_RIGHTS_);
}

bool SocketAncillary::add_creds(Slice<const SocketCred> creds) {
  return add_message(*this, length_, creds.ptr, creds.len, sizeof(SocketCred), SCM_CREDENTIALS_);
}

}  // namespace orva::os::unix::net::ancillary

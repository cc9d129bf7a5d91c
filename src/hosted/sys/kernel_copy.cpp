// The kernel copy routines. Availability is three relaxed process-wide
// values that only ever move from their start values to their final ones;
// racing first uses may probe twice and reach the same answer.
#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <orva/panic/location.hpp>
#include <orva/panicking.hpp>
#include <orva/sys/kernel_copy.hpp>

#pragma weak copy_file_range

namespace orva::sys::kernel_copy {

using orva::io::Error;

namespace {

enum : u8 { CFR_NOT_PROBED = 0, CFR_UNAVAILABLE = 1, CFR_AVAILABLE = 2 };
std::atomic<u8> HAS_COPY_FILE_RANGE{CFR_NOT_PROBED};
std::atomic<bool> HAS_SENDFILE{true};
std::atomic<bool> HAS_SPLICE{true};

constexpr long SYS_COPY_FILE_RANGE = 326;

ssize_t call_copy_file_range(int in, int out, usize len) {
  // Through a plain pointer: the weak reference is null when the C library
  // predates the call.
  ssize_t (*libc_cfr)(int, off64_t*, int, off64_t*, size_t, unsigned) = &::copy_file_range;
  if (libc_cfr != nullptr) return libc_cfr(in, nullptr, out, nullptr, len, 0);
  return ::syscall(SYS_COPY_FILE_RANGE, in, nullptr, out, nullptr, len, 0u);
}

// Tells "the call is missing or forbidden" (ENOSYS, EPERM from a sandbox
// rule) from a refusal of these particular files (an immutable file also
// gives EPERM): invalid descriptors get EBADF only from a call that exists.
u8 probe_copy_file_range() {
  errno = 0;
  ssize_t r = call_copy_file_range(-1, -1, 1);
  if (r != -1) panicking::panic("unexpected copy_file_range probe success", ORVA_LOCATION());
  return errno == EBADF ? CFR_AVAILABLE : CFR_UNAVAILABLE;
}

u64 min_u64(u64 a, u64 b) { return a < b ? a : b; }

}  // namespace

FdMeta FdMeta::of_fd(RawFd fd) {
  auto a = fs::unix::fd_attr(fd);
  if (a.is_err()) return none_obtained();
  return metadata(a.value());
}

CopyResult copy_regular_files(RawFd reader, RawFd writer, u64 limit) {
  u8 state = HAS_COPY_FILE_RANGE.load(std::memory_order_relaxed);
  if (state == CFR_UNAVAILABLE) return CopyResult::fallback(0);
  bool probed = state == CFR_AVAILABLE;
  u64 written = 0;
  while (written < limit) {
    usize request = static_cast<usize>(min_u64(limit - written, COPY_FILE_RANGE_CHUNK));
    ssize_t r = call_copy_file_range(reader, writer, request);
    if (r == -1) {
      int e = errno;
      if (e == EOVERFLOW) return CopyResult::fallback(written);
      bool refusal =
          e == ENOSYS || e == EXDEV || e == EINVAL || e == EPERM || e == EOPNOTSUPP || e == EBADF;
      if (refusal && written == 0) {
        if (!probed) {
          u8 decided = (e == ENOSYS || e == EOPNOTSUPP || e == EPERM) ? probe_copy_file_range()
                                                                      : u8{CFR_AVAILABLE};
          HAS_COPY_FILE_RANGE.store(decided, std::memory_order_relaxed);
        }
        return CopyResult::fallback(0);
      }
      return CopyResult::error(Error::from_raw_os_error(e), written);
    }
    if (!probed) {
      HAS_COPY_FILE_RANGE.store(CFR_AVAILABLE, std::memory_order_relaxed);
      probed = true;
    }
    if (r == 0) {
      // Some kernels report 0 for pseudo-files that are not empty, and
      // overlay file systems for files they cannot copy: let the next
      // method try. Later, 0 is the end of the input.
      if (written == 0) return CopyResult::fallback(0);
      return CopyResult::ended(written);
    }
    written += static_cast<u64>(r);
  }
  return CopyResult::ended(written);
}

CopyResult sendfile_splice(SpliceMode mode, RawFd reader, RawFd writer, u64 limit) {
  std::atomic<bool>& usable = mode == SpliceMode::Sendfile ? HAS_SENDFILE : HAS_SPLICE;
  if (!usable.load(std::memory_order_relaxed)) return CopyResult::fallback(0);
  u64 written = 0;
  while (written < limit) {
    usize request = static_cast<usize>(min_u64(limit - written, SENDFILE_CHUNK));
    ssize_t r = mode == SpliceMode::Sendfile
                    ? ::sendfile64(writer, reader, nullptr, request)
                    : ::splice(reader, nullptr, writer, nullptr, request, 0);
    if (r == 0) break;
    if (r > 0) {
      written += static_cast<u64>(r);
      continue;
    }
    int e = errno;
    switch (e) {
      case ENOSYS:
      case EPERM:
        usable.store(false, std::memory_order_relaxed);
        // What was moved stays counted; the caller goes on from there.
        return CopyResult::fallback(written);
      case EINVAL:
        return CopyResult::fallback(written);
      case EOVERFLOW:
        if (mode == SpliceMode::Sendfile) return CopyResult::fallback(written);
        [[fallthrough]];
      default:
        return CopyResult::error(Error::from_raw_os_error(e), written);
    }
  }
  return CopyResult::ended(written);
}

namespace {

// Splicing or sending file pages into a pipe or socket hands the reader
// references to the page cache: a later change to the file would show in
// bytes already "copied". That is only acceptable when the source is itself
// a stream (its bytes were copied into the kernel when written) or the sink
// is known to be neither a pipe nor a socket.
bool snapshot_safe(const FdMeta& source, const FdMeta& sink) {
  return source.is_stream() || sink.known_not_fifo_or_socket();
}

// Adds a fallback's count and says whether the copy is over.
bool settle(CopyResult& r, u64& written) {
  written += r.written();
  return r.kind() != CopyResult::Kind::Fallback;
}

}  // namespace

CopyResult copy_fds(const CopyParams& reader, const CopyParams& writer, u64 limit) {
  RawFd in = *reader.fd, out = *writer.fd;
  u64 written = 0;
  auto finish = [&](CopyResult r) {
    if (r.kind() == CopyResult::Kind::Error) return CopyResult::error(r.take_error(), written);
    if (r.kind() == CopyResult::Kind::Ended) return CopyResult::ended(written);
    return CopyResult::fallback(written);
  };
  if (reader.meta.has_content() && writer.meta.is_regular()) {
    CopyResult r = copy_regular_files(in, out, limit);
    if (settle(r, written)) return finish(static_cast<CopyResult&&>(r));
  }
  if (reader.meta.has_content() && writer.meta.known_not_fifo_or_socket()) {
    CopyResult r = sendfile_splice(SpliceMode::Sendfile, in, out, limit - written);
    if (settle(r, written)) return finish(static_cast<CopyResult&&>(r));
  }
  if ((reader.meta.maybe_fifo() || writer.meta.maybe_fifo()) &&
      snapshot_safe(reader.meta, writer.meta)) {
    CopyResult r = sendfile_splice(SpliceMode::Splice, in, out, limit - written);
    if (settle(r, written)) return finish(static_cast<CopyResult&&>(r));
  }
  return CopyResult::fallback(written);
}

orva::io::Result<u64> generic_copy(orva::io::DynRead reader, orva::io::DynWrite writer) {
  alignas(64) u8 buf[GENERIC_COPY_BUF];
  u64 total = 0;
  for (;;) {
    auto n = reader.read(MutBytes(buf, sizeof buf));
    if (n.is_err()) {
      if (n.error().is_interrupted()) continue;
      return Err{n.take_error()};
    }
    if (n.value() == 0) return total;
    auto w = writer.write_all(Bytes(buf, n.value()));
    if (w.is_err()) return Err{w.take_error()};
    total += n.value();
  }
}

}  // namespace orva::sys::kernel_copy

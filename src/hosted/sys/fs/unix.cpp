// Opening files and the operations on an open file. Each operation is one
// or a few system calls without a library-side lock; EINTR is retried only
// for open, ftruncate, fsync, fdatasync and fchmod, and handed to the caller
// by flock and futimens.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orva/num/error.hpp>
#include <orva/sys/fs/unix.hpp>
#include <orva/sys/helpers/small_c_string.hpp>

#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::sys::fs::unix {

using orva::io::Error;
using orva::io::ErrorKind;
using pal::unix::cvt;
using pal::unix::cvt_r;

// Mode bits read from the system are tested against the S_IF*_ constants, so a differing value has
// to stop the build instead of misclassifying files.
static_assert(S_IFMT == S_IFMT_ && S_IFSOCK == S_IFSOCK_ && S_IFLNK == S_IFLNK_ &&
              S_IFREG == S_IFREG_ && S_IFBLK == S_IFBLK_ && S_IFDIR == S_IFDIR_ &&
              S_IFCHR == S_IFCHR_ && S_IFIFO == S_IFIFO_);
// The time setters pass tv_nsec on untranslated, so a stored UTIME_OMIT_ must already be the value
// that makes the kernel leave that timestamp alone.
static_assert(UTIME_OMIT == UTIME_OMIT_);

namespace {
Error requires_write() {
  return Error::new_(ErrorKind::InvalidInput,
                     "creating or truncating a file requires write or append access");
}
Error no_access() {
  return Error::new_(ErrorKind::InvalidInput,
                     "must specify at least one of read, write, or append access");
}
Result<void, Error> void_of(orva::io::Result<int> r) {
  if (r.is_err()) return Err{r.take_error()};
  return {};
}
}  // namespace

// Append is tested first and therefore wins over write: write plus append gives O_WRONLY |
// O_APPEND, exactly as append alone does, and adding read turns it into O_RDWR | O_APPEND.
orva::io::Result<int> OpenOptions::get_access_mode() const {
  if (append_) return read_ ? (O_RDWR | O_APPEND) : (O_WRONLY | O_APPEND);
  if (read_ && write_) return O_RDWR;
  if (read_) return O_RDONLY;
  if (write_) return O_WRONLY;
  // With no access chosen, the error depends on what else was asked: create alone reports the
  // missing write access, an empty set of options reports the missing access mode.
  if (create_ || create_new_ || truncate_) return Err{requires_write()};
  return Err{no_access()};
}

orva::io::Result<int> OpenOptions::get_creation_mode() const {
  if (!write_ && !append_) {
    if (truncate_ || create_ || create_new_) return Err{requires_write()};
  } else if (append_ && truncate_ && !create_new_) {
    // Appending and truncating contradict each other on an existing file. With create_new the file
    // is certain to be new and empty, so that combination passes.
    return Err{requires_write()};
  }
  // create_new overrides create and truncate. O_EXCL makes the open fail if the name exists, so
  // there is never old content to cut, and O_TRUNC is left out.
  if (create_new_) return O_CREAT | O_EXCL;
  return (create_ ? O_CREAT : 0) | (truncate_ ? O_TRUNC : 0);
}

orva::io::Result<File> File::open(orva::path::Path path, const OpenOptions& opts) {
  return helpers::small_c_string::run_path_with_cstr(
      path.as_bytes(), [&](const orva::ffi::CStr& c) { return open_c(c, opts); });
}

orva::io::Result<File> File::open_c(const orva::ffi::CStr& path, const OpenOptions& opts) {
  auto access = opts.get_access_mode();
  if (access.is_err()) return Err{access.take_error()};
  auto creation = opts.get_creation_mode();
  if (creation.is_err()) return Err{creation.take_error()};
  // Access bits are stripped from the custom flags because they would be OR-ed into the chosen
  // mode: O_WRONLY slipped into a read-only open (O_RDONLY is 0) would make it write-only. Other
  // flags, such as O_NOFOLLOW, pass through. O_CLOEXEC keeps the descriptor from being inherited
  // across exec.
  int flags = O_CLOEXEC | access.value() | creation.value() | (opts.custom_flags_ & ~O_ACCMODE);
  const char* p = reinterpret_cast<const char*>(path.as_ptr());
  auto fd = cvt_r([&] { return ::open64(p, flags, static_cast<mode_t>(opts.mode_)); });
  if (fd.is_err()) return Err{fd.take_error()};
  return File::from_raw_fd(fd.value());
}

orva::io::Result<void> File::fsync() const {
  return void_of(cvt_r([&] { return ::fsync(as_raw_fd()); }));
}

orva::io::Result<void> File::datasync() const {
  return void_of(cvt_r([&] { return ::fdatasync(as_raw_fd()); }));
}

orva::io::Result<void> File::truncate(u64 size) const {
  // off64_t is signed, so a size of 2^63 or more would arrive as a negative length. It is refused
  // before the system call; INT64_MAX itself still goes through.
  if (size > static_cast<u64>(INT64_MAX))
    return Err{Error::new_(ErrorKind::InvalidInput, num::error::TryFromIntError{})};
  return void_of(cvt_r([&] { return ::ftruncate64(as_raw_fd(), static_cast<off64_t>(size)); }));
}

orva::io::Result<u64> File::seek(orva::io::SeekFrom pos) const {
  int whence = SEEK_SET;
  switch (pos.kind) {
    case orva::io::SeekFrom::Kind::Start:
      whence = SEEK_SET;
      break;
    case orva::io::SeekFrom::Kind::End:
      whence = SEEK_END;
      break;
    case orva::io::SeekFrom::Kind::Current:
      whence = SEEK_CUR;
      break;
  }
  // Whatever the origin, lseek64 returns the resulting offset from the start of the file, which is
  // what the caller gets and what tell relies on.
  auto r = cvt(::lseek64(as_raw_fd(), pos.signed_offset(), whence));
  if (r.is_err()) return Err{r.take_error()};
  return static_cast<u64>(r.value());
}

// Moving by zero from the current position changes nothing and returns the offset.
orva::io::Result<u64> File::tell() const { return seek(orva::io::SeekFrom::Current(0)); }

orva::io::Result<File> File::duplicate() const {
  auto r = fd_.try_clone();
  if (r.is_err()) return Err{r.take_error()};
  return File(r.take_value());
}

orva::io::Result<void> File::set_permissions(FilePermissions perm) const {
  return void_of(cvt_r([&] { return ::fchmod(as_raw_fd(), static_cast<mode_t>(perm.mode())); }));
}

orva::io::Result<void> File::set_times(FileTimes times) const {
  // futimens fixes the order: element 0 is the access time, element 1 the modification time.
  struct timespec ts[2] = {
      {static_cast<time_t>(times.accessed.tv_sec), static_cast<long>(times.accessed.tv_nsec)},
      {static_cast<time_t>(times.modified.tv_sec), static_cast<long>(times.modified.tv_nsec)},
  };
  return void_of(cvt(::futimens(as_raw_fd(), ts)));
}

// Waits until the lock is granted. A flock lock belongs to the open file description: descriptors
// made by dup share it, while a second open of the same file competes for it, even within one
// process. Calling this while holding the shared lock converts that lock, and the conversion is
// not atomic.
orva::io::Result<void> File::lock() const { return void_of(cvt(::flock(as_raw_fd(), LOCK_EX))); }
orva::io::Result<void> File::lock_shared() const {
  return void_of(cvt(::flock(as_raw_fd(), LOCK_SH)));
}
orva::io::Result<void> File::unlock() const { return void_of(cvt(::flock(as_raw_fd(), LOCK_UN))); }

namespace {
// LOCK_NB turns waiting into an immediate failure. Only the WouldBlock kind means that somebody
// else holds the lock; other failures keep their I/O error so that callers can tell contention
// from a real fault.
Result<void, TryLockError> try_flock(int fd, int op) {
  auto r = cvt(::flock(fd, op | LOCK_NB));
  if (r.is_ok()) return {};
  Error e = r.take_error();
  if (e.kind() == ErrorKind::WouldBlock) return Err{TryLockError::would_block()};
  return Err{TryLockError::error(static_cast<Error&&>(e))};
}
}  // namespace

Result<void, TryLockError> File::try_lock() const { return try_flock(as_raw_fd(), LOCK_EX); }
Result<void, TryLockError> File::try_lock_shared() const { return try_flock(as_raw_fd(), LOCK_SH); }

orva::io::Result<void> set_perm(orva::path::Path p, FilePermissions perm) {
  return helpers::small_c_string::run_path_with_cstr(p.as_bytes(), [&](const orva::ffi::CStr& c) {
    const char* s = reinterpret_cast<const char*>(c.as_ptr());
    // chmod follows a final symbolic link, so the target's mode changes; set_perm_nofollow refuses
    // such a link.
    return void_of(cvt_r([&] { return ::chmod(s, static_cast<mode_t>(perm.mode())); }));
  });
}

namespace {
orva::io::Result<orva::path::PathBuf> readlink_c(const char* s) {
  vec::Vec<u8> buf = vec::Vec<u8>::with_capacity(256);
  for (;;) {
    usize cap = buf.capacity();
    auto n = cvt(::readlink(s, reinterpret_cast<char*>(buf.data()), cap));
    if (n.is_err()) return Err{n.take_error()};
    usize got = static_cast<usize>(n.value());
    // readlink neither appends a terminator nor reports truncation, so only a result shorter than
    // the buffer proves that the target is complete. A 255-byte target is accepted on the first
    // pass; one of exactly 256 bytes fills the buffer and takes another round.
    if (got < cap) {
      // The kernel wrote through the raw pointer, so the vector still has length 0 until it is
      // told how many bytes are valid.
      buf.set_len(got);
      buf.buf.shrink_to_fit(got, vec::Vec<u8>::ELEM);
      return orva::path::PathBuf(orva::ffi::OsString(static_cast<vec::Vec<u8>&&>(buf)));
    }
    // A full buffer may hold a cut-off target: grow (at least doubling) and ask again.
    buf.reserve(cap + 1);
  }
}
}  // namespace

orva::io::Result<orva::path::PathBuf> readlink(orva::path::Path p) {
  return helpers::small_c_string::run_path_with_cstr(p.as_bytes(), [](const orva::ffi::CStr& c) {
    return readlink_c(reinterpret_cast<const char*>(c.as_ptr()));
  });
}

orva::io::Result<orva::path::PathBuf> canonicalize(orva::path::Path p) {
  return helpers::small_c_string::run_path_with_cstr(
      p.as_bytes(), [](const orva::ffi::CStr& c) -> orva::io::Result<orva::path::PathBuf> {
        // Given a null buffer, realpath allocates the result with malloc. Every component of the
        // path has to exist, otherwise the call fails and there is nothing to free.
        char* r = ::realpath(reinterpret_cast<const char*>(c.as_ptr()), nullptr);
        if (r == nullptr) return Err{Error::last_os_error()};
        usize n = ::strlen(r);
        // The bytes are copied into a library vector because the malloc block has to go back
        // through free, not through the vector's own deallocation.
        vec::Vec<u8> buf = vec::Vec<u8>::with_capacity(n);
        buf.extend_from_slice(Slice<const u8>(reinterpret_cast<const u8*>(r), n));
        ::free(r);
        return orva::path::PathBuf(orva::ffi::OsString(static_cast<vec::Vec<u8>&&>(buf)));
      });
}

}  // namespace orva::sys::fs::unix

// File attributes. statx is preferred because it also reports the creation
// time; when the C library lacks it (it is bound weakly) the raw system call
// is used, and when the kernel or a sandbox refuses it the process switches
// to the stat family for good. The decision is one relaxed byte: racing
// first calls may both probe and reach the same answer.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <orva/sys/fs/unix.hpp>
#include <orva/sys/helpers/small_c_string.hpp>

#include "hosted/sys/fs/statx.hpp"
#include "hosted/sys/pal/unix/cvt.hpp"

#pragma weak statx

namespace orva::sys::fs::unix {

using pal::unix::cvt;

static_assert(sizeof(struct stat64) == sizeof(Stat64));
static_assert(offsetof(struct stat64, st_mode) == offsetof(Stat64, st_mode));
static_assert(offsetof(struct stat64, st_rdev) == offsetof(Stat64, st_rdev));
static_assert(offsetof(struct stat64, st_size) == offsetof(Stat64, st_size));
static_assert(offsetof(struct stat64, st_blocks) == offsetof(Stat64, st_blocks));
static_assert(offsetof(struct stat64, st_atim) == offsetof(Stat64, st_atime_sec));
static_assert(offsetof(struct stat64, st_mtim) == offsetof(Stat64, st_mtime_sec));
static_assert(offsetof(struct stat64, st_ctim) == offsetof(Stat64, st_ctime_sec));
static_assert(STATX_BTIME == STATX_BTIME_ && (STATX_BASIC_STATS | STATX_BTIME) == STATX_MASK);

namespace {

enum : u8 { STATX_UNKNOWN = 0, STATX_PRESENT = 1, STATX_UNAVAILABLE = 2 };
std::atomic<u8> STATX_STATE{STATX_UNKNOWN};

int call_statx(int fd, const char* path, int flags, unsigned mask, struct statx* buf) {
  // Through a plain pointer: the probe passes null where the C library's
  // declaration promises non-null arguments.
  int (*libc_statx)(int, const char*, int, unsigned, struct statx*) = &::statx;
  if (libc_statx != nullptr) return libc_statx(fd, path, flags, mask, buf);
  return static_cast<int>(::syscall(SYS_statx, fd, path, flags, mask, buf));
}

// Every field is written, so the record is not zeroed first (it is on the
// hot path of every metadata query).
FileAttr from_statx(const struct statx& b) {
  FileAttr a;
  Stat64& s = a.stat;
  s.st_dev = makedev(b.stx_dev_major, b.stx_dev_minor);
  s.st_ino = b.stx_ino;
  s.st_nlink = b.stx_nlink;
  s.st_mode = b.stx_mode;
  s.st_uid = b.stx_uid;
  s.st_gid = b.stx_gid;
  s.pad0_ = 0;
  s.st_rdev = makedev(b.stx_rdev_major, b.stx_rdev_minor);
  s.st_size = static_cast<i64>(b.stx_size);
  s.st_blksize = b.stx_blksize;
  s.st_blocks = static_cast<i64>(b.stx_blocks);
  s.st_atime_sec = b.stx_atime.tv_sec;
  s.st_atime_nsec = b.stx_atime.tv_nsec;
  s.st_mtime_sec = b.stx_mtime.tv_sec;
  s.st_mtime_nsec = b.stx_mtime.tv_nsec;
  s.st_ctime_sec = b.stx_ctime.tv_sec;
  s.st_ctime_nsec = b.stx_ctime.tv_nsec;
  s.reserved_[0] = s.reserved_[1] = s.reserved_[2] = 0;
  a.statx_extra_fields =
      StatxExtraFields{b.stx_mask, StatxTimestamp{b.stx_btime.tv_sec, b.stx_btime.tv_nsec}};
  return a;
}

FileAttr from_stat(const struct stat64& st) {
  FileAttr a;
  __builtin_memcpy(&a.stat, &st, sizeof st);
  a.statx_extra_fields = None;
  return a;
}

}  // namespace

// None means statx was not attempted (or is unusable): use the stat family.
Option<orva::io::Result<FileAttr>> try_statx(int fd, const char* path, int flags) {
  u8 state = STATX_STATE.load(std::memory_order_relaxed);
  if (state == STATX_UNAVAILABLE) return None;
  struct statx buf {};
  if (call_statx(fd, path, flags, STATX_MASK, &buf) != -1) {
    if (state == STATX_UNKNOWN) STATX_STATE.store(STATX_PRESENT, std::memory_order_relaxed);
    return orva::io::Result<FileAttr>(from_statx(buf));
  }
  orva::io::Error err = orva::io::Error::last_os_error();
  if (state == STATX_PRESENT)
    return orva::io::Result<FileAttr>(Err{static_cast<orva::io::Error&&>(err)});
  // The first failure decides: a call with no path and no record fails with
  // EFAULT exactly when statx itself works, whatever the first error was.
  errno = 0;
  int probe = call_statx(0, nullptr, 0, STATX_MASK, nullptr);
  if (probe == -1 && errno == EFAULT) {
    STATX_STATE.store(STATX_PRESENT, std::memory_order_relaxed);
    return orva::io::Result<FileAttr>(Err{static_cast<orva::io::Error&&>(err)});
  }
  STATX_STATE.store(STATX_UNAVAILABLE, std::memory_order_relaxed);
  return None;
}

orva::io::Result<FileAttr> fd_attr(RawFd fd) {
  if (auto r = try_statx(fd, "", AT_EMPTY_PATH)) return r.take();
  struct stat64 st;
  auto r = cvt(::fstat64(fd, &st));
  if (r.is_err()) return Err{r.take_error()};
  return from_stat(st);
}

orva::io::Result<FileAttr> File::file_attr() const { return fd_attr(as_raw_fd()); }

orva::io::Result<FileAttr> attr_at(RawFd dirfd, const char* name, int flags) {
  if (auto r = try_statx(dirfd, name, flags)) return r.take();
  struct stat64 st;
  auto r = cvt(::fstatat64(dirfd, name, &st, flags));
  if (r.is_err()) return Err{r.take_error()};
  return from_stat(st);
}

namespace {
orva::io::Result<FileAttr> path_attr(orva::path::Path p, bool follow) {
  return helpers::small_c_string::run_path_with_cstr(
      p.as_bytes(), [follow](const orva::ffi::CStr& c) -> orva::io::Result<FileAttr> {
        const char* s = reinterpret_cast<const char*>(c.as_ptr());
        if (auto r = try_statx(AT_FDCWD, s, follow ? 0 : AT_SYMLINK_NOFOLLOW)) return r.take();
        struct stat64 st;
        auto r = cvt(follow ? ::stat64(s, &st) : ::lstat64(s, &st));
        if (r.is_err()) return Err{r.take_error()};
        return from_stat(st);
      });
}
}  // namespace

orva::io::Result<FileAttr> stat(orva::path::Path p) { return path_attr(p, true); }
orva::io::Result<FileAttr> lstat(orva::path::Path p) { return path_attr(p, false); }

namespace {
orva::io::Result<orva::time::SystemTime> to_system_time(i64 sec, i64 nsec) {
  auto t = Timespec::new_(sec, nsec);
  if (t.is_err()) return Err{t.take_error()};
  return orva::time::SystemTime{t.value()};
}
}  // namespace

orva::io::Result<orva::time::SystemTime> FileAttr::modified() const {
  return to_system_time(stat.st_mtime_sec, stat.st_mtime_nsec);
}

orva::io::Result<orva::time::SystemTime> FileAttr::accessed() const {
  return to_system_time(stat.st_atime_sec, stat.st_atime_nsec);
}

orva::io::Result<orva::time::SystemTime> FileAttr::created() const {
  using orva::io::Error;
  namespace m = orva::io::messages;
  if (!statx_extra_fields) return Err{Error::from_static_message(m::CREATION_TIME_PLATFORM)};
  if ((statx_extra_fields->stx_mask & STATX_BTIME_) == 0)
    return Err{Error::from_static_message(m::CREATION_TIME_FILESYSTEM)};
  return to_system_time(statx_extra_fields->stx_btime.tv_sec,
                        statx_extra_fields->stx_btime.tv_nsec);
}

}  // namespace orva::sys::fs::unix

// Files on Linux: open options turned into open flags, the open file over
// one descriptor, and file attributes read with statx when the kernel and C
// library have it (which also yields the creation time), else with the stat
// family. Whether statx works is decided once per process.
#pragma once

#include <orva/config.hpp>
#include <orva/ffi/c_str.hpp>
#include <orva/fmt.hpp>
#include <orva/io/borrowed_buf.hpp>
#include <orva/io/error.hpp>
#include <orva/io/io_slice.hpp>
#include <orva/io/seek.hpp>
#include <orva/path.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/sys/fd/unix.hpp>
#include <orva/time.hpp>

namespace orva::sys::fs::unix {

using fd::unix::FileDesc;
using orva::os::fd::RawFd;
using pal::unix::time::Timespec;

// Mode bits of the file type (mode & S_IFMT).
inline constexpr u32 S_IFMT_ = 0170000;
inline constexpr u32 S_IFSOCK_ = 0140000;
inline constexpr u32 S_IFLNK_ = 0120000;
inline constexpr u32 S_IFREG_ = 0100000;
inline constexpr u32 S_IFBLK_ = 0060000;
inline constexpr u32 S_IFDIR_ = 0040000;
inline constexpr u32 S_IFCHR_ = 0020000;
inline constexpr u32 S_IFIFO_ = 0010000;

// The nanoseconds value that tells futimens/utimensat to leave a time alone.
// It is above 10^9, so it never collides with a stored timestamp.
inline constexpr u32 UTIME_OMIT_ = 0x3FFFFFFE;

// The mask asked of statx: the basic fields plus the creation time.
inline constexpr u32 STATX_MASK = 0xFFF;
inline constexpr u32 STATX_BTIME_ = 0x800;

// The kernel's 64-bit stat record on x86-64 (glibc's struct stat64).
struct Stat64 {
  u64 st_dev;
  u64 st_ino;
  u64 st_nlink;
  u32 st_mode;
  u32 st_uid;
  u32 st_gid;
  i32 pad0_;
  u64 st_rdev;
  i64 st_size;
  i64 st_blksize;
  i64 st_blocks;
  i64 st_atime_sec;
  i64 st_atime_nsec;
  i64 st_mtime_sec;
  i64 st_mtime_nsec;
  i64 st_ctime_sec;
  i64 st_ctime_nsec;
  i64 reserved_[3];
};
static_assert(sizeof(Stat64) == 144 && offsetof(Stat64, st_mode) == 24 &&
              offsetof(Stat64, st_rdev) == 40 && offsetof(Stat64, st_atime_sec) == 72 &&
              offsetof(Stat64, st_ctime_nsec) == 112);

struct StatxTimestamp {
  i64 tv_sec;
  u32 tv_nsec;
};

// What only statx reports: which fields the kernel filled and the creation
// time.
struct StatxExtraFields {
  u32 stx_mask;
  StatxTimestamp stx_btime;
};

class FileType {
 public:
  constexpr explicit FileType(u32 mode = 0) : mode_(mode & S_IFMT_) {}
  constexpr bool is(u32 type) const { return mode_ == type; }
  constexpr bool is_dir() const { return is(S_IFDIR_); }
  constexpr bool is_file() const { return is(S_IFREG_); }
  constexpr bool is_symlink() const { return is(S_IFLNK_); }
  constexpr bool is_block_device() const { return is(S_IFBLK_); }
  constexpr bool is_char_device() const { return is(S_IFCHR_); }
  constexpr bool is_fifo() const { return is(S_IFIFO_); }
  constexpr bool is_socket() const { return is(S_IFSOCK_); }
  constexpr u32 bits() const { return mode_; }
  friend constexpr bool operator==(FileType a, FileType b) { return a.mode_ == b.mode_; }

 private:
  u32 mode_;
};
static_assert(sizeof(FileType) == 4);

class FilePermissions {
 public:
  constexpr explicit FilePermissions(u32 mode = 0) : mode_(mode) {}
  static constexpr FilePermissions from_mode(u32 mode) { return FilePermissions(mode); }
  constexpr u32 mode() const { return mode_; }
  // Read-only means nobody has write permission.
  constexpr bool readonly() const { return (mode_ & 0222) == 0; }
  constexpr void set_readonly(bool on) { mode_ = on ? (mode_ & ~0222u) : (mode_ | 0222u); }
  friend constexpr bool operator==(FilePermissions a, FilePermissions b) {
    return a.mode_ == b.mode_;
  }

 private:
  u32 mode_;
};
static_assert(sizeof(FilePermissions) == 4);

// A mode printed as 0o + at least six octal digits, with the ls-style
// letters for the six types that have one.
struct Mode {
  u32 mode;
};

class FileAttr {
 public:
  Stat64 stat;
  Option<StatxExtraFields> statx_extra_fields;

  u64 size() const { return static_cast<u64>(stat.st_size); }
  FilePermissions perm() const { return FilePermissions(stat.st_mode); }
  FileType file_type() const { return FileType(stat.st_mode); }
  // "invalid timestamp" when the nanoseconds are out of range.
  ORVA_EXPORT orva::io::Result<orva::time::SystemTime> modified() const;
  ORVA_EXPORT orva::io::Result<orva::time::SystemTime> accessed() const;
  // Unsupported unless the record came from statx with the creation time.
  ORVA_EXPORT orva::io::Result<orva::time::SystemTime> created() const;
};

// Access and modification times to set; an absent one is left unchanged.
// Absence is stored as UTIME_OMIT in the nanoseconds.
class FileTimes {
 public:
  Timespec accessed{0, UTIME_OMIT_};
  Timespec modified{0, UTIME_OMIT_};

  FileTimes() = default;
  FileTimes& set_accessed(orva::time::SystemTime t) {
    accessed = t.t;
    return *this;
  }
  FileTimes& set_modified(orva::time::SystemTime t) {
    modified = t.t;
    return *this;
  }
};

class OpenOptions {
 public:
  i32 custom_flags_ = 0;
  u32 mode_ = 0666;
  bool read_ = false;
  bool write_ = false;
  bool append_ = false;
  bool truncate_ = false;
  bool create_ = false;
  bool create_new_ = false;

  void read(bool on) { read_ = on; }
  void write(bool on) { write_ = on; }
  void append(bool on) { append_ = on; }
  void truncate(bool on) { truncate_ = on; }
  void create(bool on) { create_ = on; }
  void create_new(bool on) { create_new_ = on; }
  void custom_flags(i32 flags) { custom_flags_ = flags; }
  void mode(u32 m) { mode_ = m; }

  // O_RDONLY / O_WRONLY / O_RDWR, with O_APPEND, from the three switches.
  ORVA_EXPORT orva::io::Result<int> get_access_mode() const;
  // O_CREAT / O_EXCL / O_TRUNC from the three creation switches.
  ORVA_EXPORT orva::io::Result<int> get_creation_mode() const;
};
static_assert(sizeof(OpenOptions) == 16 && offsetof(OpenOptions, mode_) == 4 &&
              offsetof(OpenOptions, read_) == 8 && offsetof(OpenOptions, create_new_) == 13);

// The outcome of a non-blocking lock attempt that did not take the lock.
class TryLockError {
 public:
  TryLockError() : error_(orva::io::Error::from_word(0)) {}
  static TryLockError would_block() { return TryLockError(); }
  static TryLockError error(orva::io::Error e) {
    TryLockError t;
    t.error_ = static_cast<orva::io::Error&&>(e);
    return t;
  }
  bool is_would_block() const { return error_.word() == 0; }
  // Only for the I/O-failure variant.
  const orva::io::Error& io_error() const { return error_; }
  orva::io::Error into_io_error() && { return static_cast<orva::io::Error&&>(error_); }

 private:
  orva::io::Error error_;  // word 0 for WouldBlock
};

class File {
 public:
  explicit File(FileDesc fd) : fd_(static_cast<FileDesc&&>(fd)) {}
  static File from_raw_fd(RawFd fd) { return File(FileDesc::from_raw_fd(fd)); }

  ORVA_EXPORT static orva::io::Result<File> open(orva::path::Path path, const OpenOptions& opts);
  ORVA_EXPORT static orva::io::Result<File> open_c(const orva::ffi::CStr& path,
                                                   const OpenOptions& opts);

  const FileDesc& as_inner() const { return fd_; }
  RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  RawFd into_raw_fd() && { return static_cast<FileDesc&&>(fd_).into_raw_fd(); }

  ORVA_EXPORT orva::io::Result<FileAttr> file_attr() const;
  ORVA_EXPORT orva::io::Result<void> fsync() const;
  ORVA_EXPORT orva::io::Result<void> datasync() const;
  // Sizes above i64's range are refused before any system call.
  ORVA_EXPORT orva::io::Result<void> truncate(u64 size) const;
  ORVA_EXPORT orva::io::Result<u64> seek(orva::io::SeekFrom pos) const;
  ORVA_EXPORT orva::io::Result<u64> tell() const;
  ORVA_EXPORT orva::io::Result<File> duplicate() const;
  ORVA_EXPORT orva::io::Result<void> set_permissions(FilePermissions perm) const;
  ORVA_EXPORT orva::io::Result<void> set_times(FileTimes times) const;
  ORVA_EXPORT orva::io::Result<void> lock() const;
  ORVA_EXPORT orva::io::Result<void> lock_shared() const;
  ORVA_EXPORT Result<void, TryLockError> try_lock() const;
  ORVA_EXPORT Result<void, TryLockError> try_lock_shared() const;
  ORVA_EXPORT orva::io::Result<void> unlock() const;

  orva::io::Result<usize> read(MutBytes buf) const { return fd_.read(buf); }
  orva::io::Result<usize> read_vectored(Slice<orva::io::IoSliceMut> bufs) const {
    return fd_.read_vectored(bufs);
  }
  orva::io::Result<void> read_buf(orva::io::BorrowedCursor c) const { return fd_.read_buf(c); }
  orva::io::Result<usize> read_at(MutBytes buf, u64 off) const { return fd_.read_at(buf, off); }
  orva::io::Result<void> read_buf_at(orva::io::BorrowedCursor c, u64 off) const {
    return fd_.read_buf_at(c, off);
  }
  orva::io::Result<usize> read_vectored_at(Slice<orva::io::IoSliceMut> bufs, u64 off) const {
    return fd_.read_vectored_at(bufs, off);
  }
  orva::io::Result<usize> write(Bytes buf) const { return fd_.write(buf); }
  orva::io::Result<usize> write_vectored(Slice<const orva::io::IoSlice> bufs) const {
    return fd_.write_vectored(bufs);
  }
  orva::io::Result<usize> write_at(Bytes buf, u64 off) const { return fd_.write_at(buf, off); }
  orva::io::Result<usize> write_vectored_at(Slice<const orva::io::IoSlice> bufs, u64 off) const {
    return fd_.write_vectored_at(bufs, off);
  }
  orva::io::Result<void> flush() const { return {}; }

 private:
  FileDesc fd_;
};
static_assert(sizeof(File) == 4);

// Attributes of an open descriptor: statx with AT_EMPTY_PATH, else fstat64.
ORVA_EXPORT orva::io::Result<FileAttr> fd_attr(RawFd fd);
// Attributes of `name` relative to the directory descriptor: statx, else
// fstatat64, with the given AT_* flags.
ORVA_EXPORT orva::io::Result<FileAttr> attr_at(RawFd dirfd, const char* name, int flags);
// Attributes of a path, following a final symbolic link (stat) or not (lstat).
ORVA_EXPORT orva::io::Result<FileAttr> stat(orva::path::Path p);
ORVA_EXPORT orva::io::Result<FileAttr> lstat(orva::path::Path p);
// chmod, retried on EINTR.
ORVA_EXPORT orva::io::Result<void> set_perm(orva::path::Path p, FilePermissions perm);
// The target of a symbolic link, read into a buffer that starts at 256 bytes
// and grows while the target might have been cut off.
ORVA_EXPORT orva::io::Result<orva::path::PathBuf> readlink(orva::path::Path p);
// realpath(p, NULL): the absolute path with every link, "." and ".."
// resolved; the C library's string is copied and freed.
ORVA_EXPORT orva::io::Result<orva::path::PathBuf> canonicalize(orva::path::Path p);

// `Name { fd: N, path: "...", read: .., write: .. }` for a descriptor, the
// path from /proc/self/fd and the access mode from F_GETFL, each omitted
// when it cannot be found out. Files print as File, directory handles as Dir.
ORVA_EXPORT orva::fmt::Result debug_path_fd(RawFd fd, orva::fmt::Formatter& f, Str name);

}  // namespace orva::sys::fs::unix

namespace orva::sys::fs {
// The portable module's entry points into the Linux implementation.
inline orva::io::Result<unix::FileAttr> metadata(orva::path::Path p) { return unix::stat(p); }
inline orva::io::Result<unix::FileAttr> symlink_metadata(orva::path::Path p) {
  return unix::lstat(p);
}
}  // namespace orva::sys::fs

namespace orva::fmt {
template <>
struct Debug<sys::fs::unix::Mode> {
  ORVA_EXPORT static Result fmt(const sys::fs::unix::Mode& m, Formatter& f);
};
// `FilePermissions { mode: 0o100644 (-rw-r--r--) }`.
template <>
struct Debug<sys::fs::unix::FilePermissions> {
  ORVA_EXPORT static Result fmt(const sys::fs::unix::FilePermissions& p, Formatter& f);
};
// `FileType { is_file: .., is_dir: .., is_symlink: .., .. }`.
template <>
struct Debug<sys::fs::unix::FileType> {
  ORVA_EXPORT static Result fmt(const sys::fs::unix::FileType& t, Formatter& f);
};
template <>
struct Debug<sys::fs::unix::OpenOptions> {
  ORVA_EXPORT static Result fmt(const sys::fs::unix::OpenOptions& o, Formatter& f);
};
template <>
struct Debug<sys::fs::unix::File> {
  static Result fmt(const sys::fs::unix::File& file, Formatter& f) {
    return sys::fs::unix::debug_path_fd(file.as_raw_fd(), f, "File");
  }
};
// The I/O failure: the inner error's debug form; WouldBlock: "WouldBlock".
template <>
struct Debug<sys::fs::unix::TryLockError> {
  ORVA_EXPORT static Result fmt(const sys::fs::unix::TryLockError& e, Formatter& f);
};
template <>
struct Display<sys::fs::unix::TryLockError> {
  ORVA_EXPORT static Result fmt(const sys::fs::unix::TryLockError& e, Formatter& f);
};
}  // namespace orva::fmt

// Files, open options and metadata. The portable types forward to the Linux
// implementation in <orva/sys/fs/unix.hpp>; every file is opened
// close-on-exec and every path reaches the kernel through the small C
// string helper.
//
//   auto f = fs::File::create("out.txt");
//   auto md = fs::metadata("out.txt");
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/io/seek.hpp>
#include <orva/path.hpp>
#include <orva/string.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/sys/fs/unix.hpp>
#include <orva/sys/fs/unix/dir.hpp>
#include <orva/sys/fs/unix/ops.hpp>
#include <orva/sys/fs/unix/read_dir.hpp>
#include <orva/time.hpp>
#include <orva/vec.hpp>

namespace orva::fs {

using path::Path;
using path::PathBuf;
using sys::fs::unix::FileTimes;
using sys::fs::unix::FileType;
using sys::fs::unix::TryLockError;

class File;

class Permissions {
 public:
  constexpr explicit Permissions(sys::fs::unix::FilePermissions p) : inner_(p) {}
  static constexpr Permissions from_mode(u32 mode) {
    return Permissions(sys::fs::unix::FilePermissions(mode));
  }
  constexpr bool readonly() const { return inner_.readonly(); }
  constexpr void set_readonly(bool on) { inner_.set_readonly(on); }
  constexpr u32 mode() const { return inner_.mode(); }
  constexpr void set_mode(u32 mode) { inner_ = sys::fs::unix::FilePermissions(mode); }
  constexpr const sys::fs::unix::FilePermissions& as_inner() const { return inner_; }
  friend constexpr bool operator==(Permissions a, Permissions b) { return a.inner_ == b.inner_; }

 private:
  sys::fs::unix::FilePermissions inner_;
};

class Metadata {
 public:
  explicit Metadata(const sys::fs::unix::FileAttr& a) : inner_(a) {}

  FileType file_type() const { return inner_.file_type(); }
  bool is_dir() const { return file_type().is_dir(); }
  bool is_file() const { return file_type().is_file(); }
  bool is_symlink() const { return file_type().is_symlink(); }
  u64 len() const { return inner_.size(); }
  Permissions permissions() const { return Permissions(inner_.perm()); }
  io::Result<time::SystemTime> modified() const { return inner_.modified(); }
  io::Result<time::SystemTime> accessed() const { return inner_.accessed(); }
  io::Result<time::SystemTime> created() const { return inner_.created(); }

  // The raw fields of the stat record.
  u64 dev() const { return inner_.stat.st_dev; }
  u64 ino() const { return inner_.stat.st_ino; }
  u32 mode() const { return inner_.stat.st_mode; }
  u64 nlink() const { return inner_.stat.st_nlink; }
  u32 uid() const { return inner_.stat.st_uid; }
  u32 gid() const { return inner_.stat.st_gid; }
  u64 rdev() const { return inner_.stat.st_rdev; }
  u64 size() const { return static_cast<u64>(inner_.stat.st_size); }
  i64 atime() const { return inner_.stat.st_atime_sec; }
  i64 atime_nsec() const { return inner_.stat.st_atime_nsec; }
  i64 mtime() const { return inner_.stat.st_mtime_sec; }
  i64 mtime_nsec() const { return inner_.stat.st_mtime_nsec; }
  i64 ctime() const { return inner_.stat.st_ctime_sec; }
  i64 ctime_nsec() const { return inner_.stat.st_ctime_nsec; }
  u64 blksize() const { return static_cast<u64>(inner_.stat.st_blksize); }
  u64 blocks() const { return static_cast<u64>(inner_.stat.st_blocks); }

  const sys::fs::unix::FileAttr& as_inner() const { return inner_; }

 private:
  sys::fs::unix::FileAttr inner_;
};

class OpenOptions {
 public:
  OpenOptions() = default;
  static OpenOptions new_() { return OpenOptions(); }

  OpenOptions& read(bool on) { return set(&sys::fs::unix::OpenOptions::read, on); }
  OpenOptions& write(bool on) { return set(&sys::fs::unix::OpenOptions::write, on); }
  OpenOptions& append(bool on) { return set(&sys::fs::unix::OpenOptions::append, on); }
  OpenOptions& truncate(bool on) { return set(&sys::fs::unix::OpenOptions::truncate, on); }
  OpenOptions& create(bool on) { return set(&sys::fs::unix::OpenOptions::create, on); }
  OpenOptions& create_new(bool on) { return set(&sys::fs::unix::OpenOptions::create_new, on); }
  // Extra open flags; the access-mode bits among them are ignored.
  OpenOptions& custom_flags(i32 flags) {
    inner_.custom_flags(flags);
    return *this;
  }
  // Permission bits of a file the open creates (default 0o666, before umask).
  OpenOptions& mode(u32 m) {
    inner_.mode(m);
    return *this;
  }

  inline io::Result<File> open(Path path) const;
  inline io::Result<File> _open(Path path) const;
  const sys::fs::unix::OpenOptions& as_inner() const { return inner_; }

 private:
  OpenOptions& set(void (sys::fs::unix::OpenOptions::*m)(bool), bool on) {
    (inner_.*m)(on);
    return *this;
  }
  sys::fs::unix::OpenOptions inner_;
};

class File {
 public:
  explicit File(sys::fs::unix::File f) : inner_(static_cast<sys::fs::unix::File&&>(f)) {}
  static File from_raw_fd(os::fd::RawFd fd) { return File(sys::fs::unix::File::from_raw_fd(fd)); }

  // Read-only.
  static io::Result<File> open(Path path) { return OpenOptions().read(true).open(path); }
  // Write-only, created if missing, truncated if present.
  static io::Result<File> create(Path path) {
    return OpenOptions().write(true).create(true).truncate(true).open(path);
  }
  // Read and write, failing if the file exists.
  static io::Result<File> create_new(Path path) {
    return OpenOptions().read(true).write(true).create_new(true).open(path);
  }
  static OpenOptions options() { return OpenOptions(); }

  io::Result<void> sync_all() const { return inner_.fsync(); }
  io::Result<void> sync_data() const { return inner_.datasync(); }
  // Sizes above 0x7FFFFFFFFFFFFFFF fail with InvalidInput before any call.
  io::Result<void> set_len(u64 size) const { return inner_.truncate(size); }
  io::Result<Metadata> metadata() const {
    auto a = inner_.file_attr();
    if (a.is_err()) return Err{a.take_error()};
    return Metadata(a.value());
  }
  io::Result<File> try_clone() const {
    auto r = inner_.duplicate();
    if (r.is_err()) return Err{r.take_error()};
    return File(r.take_value());
  }
  io::Result<void> set_permissions(Permissions perm) const {
    return inner_.set_permissions(perm.as_inner());
  }
  io::Result<void> set_times(FileTimes times) const { return inner_.set_times(times); }
  io::Result<void> set_modified(time::SystemTime t) const {
    return set_times(FileTimes().set_modified(t));
  }
  io::Result<void> lock() const { return inner_.lock(); }
  io::Result<void> lock_shared() const { return inner_.lock_shared(); }
  Result<void, TryLockError> try_lock() const { return inner_.try_lock(); }
  Result<void, TryLockError> try_lock_shared() const { return inner_.try_lock_shared(); }
  io::Result<void> unlock() const { return inner_.unlock(); }

  io::Result<usize> read(MutBytes buf) const { return inner_.read(buf); }
  io::Result<usize> read_vectored(Slice<io::IoSliceMut> bufs) const {
    return inner_.read_vectored(bufs);
  }
  bool is_read_vectored() const { return true; }
  io::Result<void> read_buf(io::BorrowedCursor c) const { return inner_.read_buf(c); }
  // Reserve for the rest of the file first (size minus position), then read
  // to the end with that as the size hint.
  ORVA_EXPORT io::Result<usize> read_to_end(vec::Vec<u8>& buf) const;
  ORVA_EXPORT io::Result<usize> read_to_string(string::String& buf) const;
  io::Result<usize> write(Bytes buf) const { return inner_.write(buf); }
  io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) const {
    return inner_.write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  io::Result<void> flush() const { return {}; }

  io::Result<usize> read_at(MutBytes buf, u64 off) const { return inner_.read_at(buf, off); }
  io::Result<void> read_buf_at(io::BorrowedCursor c, u64 off) const {
    return inner_.read_buf_at(c, off);
  }
  io::Result<usize> read_vectored_at(Slice<io::IoSliceMut> bufs, u64 off) const {
    return inner_.read_vectored_at(bufs, off);
  }
  io::Result<usize> write_at(Bytes buf, u64 off) const { return inner_.write_at(buf, off); }
  io::Result<usize> write_vectored_at(Slice<const io::IoSlice> bufs, u64 off) const {
    return inner_.write_vectored_at(bufs, off);
  }

  io::Result<u64> seek(io::SeekFrom pos) const { return inner_.seek(pos); }
  io::Result<u64> stream_position() const { return inner_.tell(); }
  // The size from the metadata; a size of 0 (pipes, many pseudo-files) is
  // checked by seeking to the end and back.
  ORVA_EXPORT io::Result<u64> stream_len() const;
  io::Result<void> rewind() const {
    auto r = seek(io::SeekFrom::Start(0));
    if (r.is_err()) return Err{r.take_error()};
    return {};
  }

  const sys::fs::unix::File& as_inner() const { return inner_; }
  os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return inner_.as_inner().as_fd(); }
  os::fd::RawFd into_raw_fd() && {
    return static_cast<sys::fs::unix::File&&>(inner_).into_raw_fd();
  }

 private:
  sys::fs::unix::File inner_;
};
static_assert(sizeof(File) == 4);

inline io::Result<File> OpenOptions::_open(Path path) const {
  auto r = sys::fs::unix::File::open(path, inner_);
  if (r.is_err()) return Err{r.take_error()};
  return File(r.take_value());
}
inline io::Result<File> OpenOptions::open(Path path) const { return _open(path); }

// Bytes left between the file's position and its end (0 past the end);
// none when either query fails.
ORVA_EXPORT Option<usize> buffer_capacity_required(const File& file);

// Attributes following a final symbolic link, or of the link itself.
inline io::Result<Metadata> metadata(Path path) {
  auto a = sys::fs::metadata(path);
  if (a.is_err()) return Err{a.take_error()};
  return Metadata(a.value());
}
inline io::Result<Metadata> symlink_metadata(Path path) {
  auto a = sys::fs::symlink_metadata(path);
  if (a.is_err()) return Err{a.take_error()};
  return Metadata(a.value());
}
// chmod, retried on EINTR.
inline io::Result<void> set_permissions(Path path, Permissions perm) {
  return sys::fs::unix::set_perm(path, perm.as_inner());
}
// The text of a symbolic link, not resolved.
inline io::Result<PathBuf> read_link(Path path) { return sys::fs::unix::readlink(path); }
// The absolute form of a path with every symbolic link, "." and ".."
// resolved; the path must exist.
inline io::Result<PathBuf> canonicalize(Path path) { return sys::fs::unix::canonicalize(path); }

// --- directories -------------------------------------------------------

class DirEntry {
 public:
  explicit DirEntry(sys::fs::unix::DirEntry e)
      : inner_(static_cast<sys::fs::unix::DirEntry&&>(e)) {}
  // The listed directory's path joined with the entry's name.
  PathBuf path() const { return inner_.path(); }
  ffi::OsString file_name() const { return inner_.file_name(); }
  ffi::OsStr file_name_ref() const { return inner_.file_name_ref(); }
  u64 ino() const { return inner_.ino(); }
  // Without following a final symbolic link.
  io::Result<Metadata> metadata() const {
    auto a = inner_.metadata();
    if (a.is_err()) return Err{a.take_error()};
    return Metadata(a.value());
  }
  io::Result<FileType> file_type() const {
    u8 t = inner_.d_type();
    if (sys::fs::unix::d_type_is_known(t)) return FileType(sys::fs::unix::d_type_mode(t));
    return inner_.file_type();
  }
  const sys::fs::unix::DirEntry& as_inner() const { return inner_; }

 private:
  sys::fs::unix::DirEntry inner_;
};

// The entries of a directory, never "." or "..", in the order the file
// system gives them.
class ReadDir {
 public:
  explicit ReadDir(sys::fs::unix::ReadDir r) : inner_(static_cast<sys::fs::unix::ReadDir&&>(r)) {}
  // The system iterator's loop, building these entries directly.
  ORVA_EXPORT Option<io::Result<DirEntry>> next();
  const sys::fs::unix::ReadDir& as_inner() const { return inner_; }

 private:
  sys::fs::unix::ReadDir inner_;
};

inline io::Result<ReadDir> read_dir(Path path) {
  auto r = sys::fs::unix::readdir(path);
  if (r.is_err()) return Err{r.take_error()};
  return ReadDir(r.take_value());
}

class DirBuilder {
 public:
  DirBuilder() = default;
  static DirBuilder new_() { return DirBuilder(); }
  // Create every missing ancestor too.
  DirBuilder& recursive(bool on) {
    inner_.recursive = on;
    return *this;
  }
  // Permission bits of the new directories (default 0o777, before umask).
  DirBuilder& mode(u32 m) {
    inner_.mode = m;
    return *this;
  }
  io::Result<void> create(Path path) const { return _create(path); }
  io::Result<void> _create(Path path) const { return inner_.mkdir(path); }
  const sys::fs::unix::DirBuilder& as_inner() const { return inner_; }

 private:
  sys::fs::unix::DirBuilder inner_;
};

// A directory handle: the base of relative opens.
class Dir {
 public:
  explicit Dir(sys::fs::unix::dir::Dir d) : inner_(static_cast<sys::fs::unix::dir::Dir&&>(d)) {}
  static io::Result<Dir> open(Path path) { return open_with(path, OpenOptions().read(true)); }
  static io::Result<Dir> open_with(Path path, const OpenOptions& opts) {
    auto r = sys::fs::unix::dir::Dir::open(path, opts.as_inner());
    if (r.is_err()) return Err{r.take_error()};
    return Dir(r.take_value());
  }
  io::Result<File> open_file(Path name) const {
    return open_file_with(name, OpenOptions().read(true));
  }
  io::Result<File> open_file_with(Path name, const OpenOptions& opts) const {
    auto r = inner_.open_file(name, opts.as_inner());
    if (r.is_err()) return Err{r.take_error()};
    return File(r.take_value());
  }
  const sys::fs::unix::dir::Dir& as_inner() const { return inner_; }
  os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }

 private:
  sys::fs::unix::dir::Dir inner_;
};

inline io::Result<void> create_dir(Path path) { return DirBuilder().create(path); }
inline io::Result<void> create_dir_all(Path path) {
  return DirBuilder().recursive(true).create(path);
}
inline io::Result<void> remove_file(Path path) { return sys::fs::unix::unlink(path); }
inline io::Result<void> remove_dir(Path path) { return sys::fs::unix::rmdir(path); }
inline io::Result<void> remove_dir_all(Path path) { return sys::fs::unix::remove_dir_all(path); }
inline io::Result<void> rename(Path from, Path to) { return sys::fs::unix::rename(from, to); }
inline io::Result<void> hard_link(Path existing, Path created) {
  return sys::fs::unix::link(existing, created);
}
inline io::Result<void> symlink(Path target, Path link) {
  return sys::fs::unix::symlink(target, link);
}
// Contents and permissions; the number of bytes copied.
inline io::Result<u64> copy(Path from, Path to) { return sys::fs::unix::copy(from, to); }
// Whether the path names something, following links: a dangling link is
// false; an error other than NotFound (a path under a file, a directory
// that cannot be searched) is reported, not taken as false.
inline io::Result<bool> exists(Path path) { return sys::fs::unix::exists(path); }
inline io::Result<bool> try_exists(Path path) { return sys::fs::unix::exists(path); }
inline io::Result<void> set_permissions_nofollow(Path path, Permissions perm) {
  return sys::fs::unix::set_perm_nofollow(path, perm.as_inner());
}
inline io::Result<void> set_times(Path path, FileTimes times) {
  return sys::fs::unix::set_times(path, times);
}
inline io::Result<void> set_times_nofollow(Path path, FileTimes times) {
  return sys::fs::unix::set_times_nofollow(path, times);
}
inline io::Result<void> chown(Path path, Option<u32> uid, Option<u32> gid) {
  return sys::fs::unix::chown(path, uid, gid);
}
inline io::Result<void> lchown(Path path, Option<u32> uid, Option<u32> gid) {
  return sys::fs::unix::lchown(path, uid, gid);
}
inline io::Result<void> fchown(const File& f, Option<u32> uid, Option<u32> gid) {
  return sys::fs::unix::fchown(f.as_raw_fd(), uid, gid);
}
inline io::Result<void> chroot(Path path) { return sys::fs::unix::chroot(path); }
inline io::Result<void> mkfifo(Path path, u32 mode) { return sys::fs::unix::mkfifo(path, mode); }

// --- whole files --------------------------------------------------------

// The whole file, read with its size as the capacity made up front.
ORVA_EXPORT io::Result<vec::Vec<u8>> read(Path path);
// The same as text; invalid UTF-8 is "stream did not contain valid UTF-8".
ORVA_EXPORT io::Result<string::String> read_to_string(Path path);
// Creates or truncates the file (mode 0o666 before umask) and writes all.
ORVA_EXPORT io::Result<void> write(Path path, Bytes contents);

}  // namespace orva::fs

namespace orva::fmt {
template <>
struct Debug<fs::DirEntry> {
  static Result fmt(const fs::DirEntry& e, Formatter& f) {
    return Debug<sys::fs::unix::DirEntry>::fmt(e.as_inner(), f);
  }
};
template <>
struct Debug<fs::ReadDir> {
  static Result fmt(const fs::ReadDir& d, Formatter& f) {
    return Debug<sys::fs::unix::ReadDir>::fmt(d.as_inner(), f);
  }
};
template <>
struct Debug<fs::DirBuilder> {
  static Result fmt(const fs::DirBuilder& b, Formatter& f) {
    return Debug<sys::fs::unix::DirBuilder>::fmt(b.as_inner(), f);
  }
};
template <>
struct Debug<fs::Dir> {
  static Result fmt(const fs::Dir& d, Formatter& f) {
    return Debug<sys::fs::unix::dir::Dir>::fmt(d.as_inner(), f);
  }
};
template <>
struct Debug<fs::File> {
  static Result fmt(const fs::File& file, Formatter& f) {
    return Debug<sys::fs::unix::File>::fmt(file.as_inner(), f);
  }
};
template <>
struct Debug<fs::OpenOptions> {
  static Result fmt(const fs::OpenOptions& o, Formatter& f) {
    return Debug<sys::fs::unix::OpenOptions>::fmt(o.as_inner(), f);
  }
};
// `Permissions(FilePermissions { mode: 0o100644 (-rw-r--r--) })`.
template <>
struct Debug<fs::Permissions> {
  ORVA_EXPORT static Result fmt(const fs::Permissions& p, Formatter& f);
};
// `Metadata { file_type, permissions, len, modified, accessed, created, .. }`,
// each time only when it can be read.
template <>
struct Debug<fs::Metadata> {
  ORVA_EXPORT static Result fmt(const fs::Metadata& m, Formatter& f);
};
}  // namespace orva::fmt

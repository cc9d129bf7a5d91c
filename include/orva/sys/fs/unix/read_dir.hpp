// Listing a directory. The iterator and every entry it produced share one
// reference-counted record holding the C library's directory stream and the
// path the listing was opened with; the stream is closed when the last of
// them goes away, so entries may outlive the iterator (and ask for their
// metadata relative to the still-open directory).
#pragma once

#include <atomic>

#include <orva/config.hpp>
#include <orva/ffi/c_str.hpp>
#include <orva/ffi/os_str.hpp>
#include <orva/fmt.hpp>
#include <orva/io/error.hpp>
#include <orva/path.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/sys/fs/unix.hpp>

namespace orva::fs {
class ReadDir;
}

namespace orva::sys::fs::unix {

// The seven kinds a type byte can name are FIFO (1), character device (2),
// directory (4), block device (6), regular file (8), symbolic link (10) and
// socket (12); each is its mode's type field shifted down by 12 bits.
constexpr bool d_type_is_known(u8 d_type) { return d_type < 16 && ((0x1556u >> d_type) & 1) != 0; }
constexpr u32 d_type_mode(u8 d_type) { return static_cast<u32>(d_type) << 12; }

// The C library's DIR*, owned: closedir on destruction.
class DirStream {
 public:
  explicit DirStream(void* dir) : dir_(dir) {}
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  // A failure other than EINTR panics: "unexpected error during closedir: "
  // and the error's debug form.
  ORVA_EXPORT ~DirStream() noexcept(false);
  void* raw() const { return dir_; }

 private:
  void* dir_;
};

// Shared by the iterator and its entries.
struct InnerReadDir {
  std::atomic<usize> refs;
  DirStream dirp;
  orva::path::PathBuf root;  // empty for streams opened by tree removal

  InnerReadDir(void* dir, orva::path::PathBuf&& p)
      : refs(1), dirp(dir), root(static_cast<orva::path::PathBuf&&>(p)) {}
};

// A counted reference to the record.
class SharedReadDir {
 public:
  explicit SharedReadDir(InnerReadDir* p) : p_(p) {}
  SharedReadDir(const SharedReadDir& o) : p_(o.p_) {
    p_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  SharedReadDir(SharedReadDir&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  SharedReadDir& operator=(const SharedReadDir&) = delete;
  SharedReadDir& operator=(SharedReadDir&&) = delete;
  ~SharedReadDir() noexcept(false) {
    if (p_ != nullptr && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) release(p_);
  }
  InnerReadDir* operator->() const { return p_; }
  InnerReadDir& operator*() const { return *p_; }

 private:
  ORVA_EXPORT static void release(InnerReadDir* p);
  InnerReadDir* p_;
};

class DirEntry {
 public:
  DirEntry(SharedReadDir dir, orva::ffi::CString name, u64 ino, u8 d_type)
      : dir_(static_cast<SharedReadDir&&>(dir)),
        name_(static_cast<orva::ffi::CString&&>(name)),
        ino_(ino),
        d_type_(d_type) {}

  // The listing's root joined with the name.
  ORVA_EXPORT orva::path::PathBuf path() const;
  // The name without its NUL.
  ORVA_EXPORT orva::ffi::OsString file_name() const;
  orva::ffi::OsStr file_name_ref() const { return orva::ffi::OsStr(name_.as_c_str().to_bytes()); }
  orva::ffi::CStr name_cstr() const { return name_.as_c_str(); }
  u64 ino() const { return ino_; }
  u8 d_type() const { return d_type_; }
  // statx (or fstatat64) of the name relative to the open directory,
  // never following a final link.
  ORVA_EXPORT orva::io::Result<FileAttr> metadata() const;
  // From the type byte when the file system filled it in, else from
  // metadata().
  ORVA_EXPORT orva::io::Result<FileType> file_type() const;

 private:
  SharedReadDir dir_;
  orva::ffi::CString name_;
  u64 ino_;
  u8 d_type_;
};

class ReadDir {
 public:
  explicit ReadDir(SharedReadDir inner) : inner_(static_cast<SharedReadDir&&>(inner)) {}
  // The next entry other than "." and ".."; a read error is yielded once,
  // after which the listing is over.
  ORVA_EXPORT Option<orva::io::Result<DirEntry>> next();
  orva::path::Path root() const { return inner_->root.as_path(); }

 private:
  friend class orva::fs::ReadDir;
  // The entry loop behind next(), yielding `Entry` built from the entry so
  // that the portable iterator constructs its own entries in place; defined
  // inside the library.
  template <typename Entry>
  Option<orva::io::Result<Entry>> next_entry();

  SharedReadDir inner_;
  bool end_of_stream_ = false;
};

// opendir(path); the record keeps a copy of the path.
ORVA_EXPORT orva::io::Result<ReadDir> readdir(orva::path::Path path);

// FileType from a d_type byte, when it is one of the seven known kinds.
ORVA_EXPORT Option<FileType> file_type_of_d_type(u8 d_type);

}  // namespace orva::sys::fs::unix

namespace orva::fmt {
// `DirEntry("root/name")`.
template <>
struct Debug<sys::fs::unix::DirEntry> {
  ORVA_EXPORT static Result fmt(const sys::fs::unix::DirEntry& e, Formatter& f);
};
// `ReadDir("root")`.
template <>
struct Debug<sys::fs::unix::ReadDir> {
  ORVA_EXPORT static Result fmt(const sys::fs::unix::ReadDir& d, Formatter& f);
};
}  // namespace orva::fmt

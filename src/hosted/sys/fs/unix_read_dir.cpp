// Directory streams and their entries; the entry loop over readdir64 is in
// read_dir_loop.hpp. The stream is read only by the iterator that owns the
// loop, so no lock is taken around readdir64; entries only use the stream's
// descriptor (for their metadata) and its root path.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>

#include <orva/alloc.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking.hpp>
#include <orva/sys/fs/unix/read_dir.hpp>
#include <orva/sys/helpers/small_c_string.hpp>

#include "hosted/sys/fs/read_dir_loop.hpp"
#include "hosted/sys/pal/unix/cvt.hpp"

namespace orva::sys::fs::unix {

using orva::io::Error;

static_assert(DT_FIFO == 1 && DT_CHR == 2 && DT_DIR == 4 && DT_BLK == 6 && DT_REG == 8 &&
              DT_LNK == 10 && DT_SOCK == 12);

// Destructors are noexcept by default, so noexcept(false) is needed if the panic is to unwind out
// of this one. A null pointer means there is no stream to close.
DirStream::~DirStream() noexcept(false) {
  if (dir_ == nullptr) return;
  if (::closedir(static_cast<DIR*>(dir_)) == -1) {
    Error e = Error::last_os_error();
    // An interrupted close is ignored and not retried: Linux has already released the descriptor
    // by then, and a second attempt could hit a number that is in use again.
    if (!e.is_interrupted())
      panicking::panic_fmt(ORVA_FORMAT_ARGS("unexpected error during closedir: {:?}", e),
                           ORVA_LOCATION());
  }
}

// Undoes the box_new in readdir by hand: the destructor runs first, then the memory goes back with
// the size and alignment of the same type. p must not be used afterwards.
void SharedReadDir::release(InnerReadDir* p) {
  p->~InnerReadDir();
  alloc::dealloc(p, {sizeof(InnerReadDir), alignof(InnerReadDir)});
}

// Checks at compile time that d_type_mode agrees with the pairs in the switch below, and that
// DT_UNKNOWN and DT_WHT count as not known.
static_assert(d_type_is_known(DT_FIFO) && d_type_mode(DT_FIFO) == S_IFIFO_ &&
              d_type_is_known(DT_CHR) && d_type_mode(DT_CHR) == S_IFCHR_ &&
              d_type_is_known(DT_DIR) && d_type_mode(DT_DIR) == S_IFDIR_ &&
              d_type_is_known(DT_BLK) && d_type_mode(DT_BLK) == S_IFBLK_ &&
              d_type_is_known(DT_REG) && d_type_mode(DT_REG) == S_IFREG_ &&
              d_type_is_known(DT_LNK) && d_type_mode(DT_LNK) == S_IFLNK_ &&
              d_type_is_known(DT_SOCK) && d_type_mode(DT_SOCK) == S_IFSOCK_ &&
              !d_type_is_known(DT_UNKNOWN) && !d_type_is_known(DT_WHT));

// None covers DT_UNKNOWN, which some filesystems report for every entry; DirEntry::file_type then
// has to ask for the metadata.
Option<FileType> file_type_of_d_type(u8 d_type) {
  switch (d_type) {
    case DT_FIFO:
      return FileType(S_IFIFO_);
    case DT_CHR:
      return FileType(S_IFCHR_);
    case DT_DIR:
      return FileType(S_IFDIR_);
    case DT_BLK:
      return FileType(S_IFBLK_);
    case DT_REG:
      return FileType(S_IFREG_);
    case DT_LNK:
      return FileType(S_IFLNK_);
    case DT_SOCK:
      return FileType(S_IFSOCK_);
    default:
      return None;
  }
}

orva::io::Result<ReadDir> readdir(orva::path::Path path) {
  return helpers::small_c_string::run_path_with_cstr(
      path.as_bytes(), [&](const orva::ffi::CStr& c) -> orva::io::Result<ReadDir> {
        DIR* d = ::opendir(c.as_ptr());
        if (d == nullptr) return Err{Error::last_os_error()};
        // The path is copied because the caller's view may end before the stream does, and entries
        // need the root to build their full paths. From here on the new object is responsible for
        // the open stream.
        auto* inner = boxed::box_new<InnerReadDir>(static_cast<void*>(d), path.to_path_buf());
        return ReadDir(SharedReadDir(inner));
      });
}

Option<orva::io::Result<DirEntry>> ReadDir::next() { return next_entry<DirEntry>(); }

// The result is as relative as the path given to readdir: reading "src" yields "src/a.c" for the
// entry "a.c".
orva::path::PathBuf DirEntry::path() const {
  return dir_->root.as_path().join(orva::path::Path(file_name_ref()));
}

orva::ffi::OsString DirEntry::file_name() const { return file_name_ref().to_owned(); }

orva::io::Result<FileAttr> DirEntry::metadata() const {
  // dirfd lends the stream's own descriptor, which must not be closed here.
  int fd = ::dirfd(static_cast<DIR*>(dir_->dirp.raw()));
  if (fd == -1) return Err{Error::last_os_error()};
  // Looking the name up from the descriptor keeps working if the directory is renamed during the
  // walk. A symbolic link is described itself, not its target.
  return attr_at(fd, name_.as_c_str().as_ptr(), AT_SYMLINK_NOFOLLOW);
}

orva::io::Result<FileType> DirEntry::file_type() const {
  // The type delivered with the entry saves a system call. The fallback gives the same kind of
  // answer, since neither route follows a symbolic link.
  if (auto t = file_type_of_d_type(d_type_)) return *t;
  auto m = metadata();
  if (m.is_err()) return Err{m.take_error()};
  return m.value().file_type();
}

}  // namespace orva::sys::fs::unix

namespace orva::fmt {

Result Debug<sys::fs::unix::DirEntry>::fmt(const sys::fs::unix::DirEntry& e, Formatter& f) {
  path::PathBuf p = e.path();
  return f.debug_tuple("DirEntry").field(DynDebug::of(p)).finish();
}

// Prints the root path only and does not advance the stream.
Result Debug<sys::fs::unix::ReadDir>::fmt(const sys::fs::unix::ReadDir& d, Formatter& f) {
  path::Path p = d.root();
  return f.debug_tuple("ReadDir").field(DynDebug::of(p)).finish();
}

}  // namespace orva::fmt

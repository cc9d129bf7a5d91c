/*
 * Maps a whole file read-only and unmaps it when the owning object is destroyed or assigned over.
 * A null pointer marks an object that owns nothing, which is how the destructor knows to skip a
 * moved-from one.
 */
#include "hosted/backtrace/symbolize/mmap.hpp"

#include <sys/mman.h>

#include <orva/sys/fs/unix.hpp>

namespace orva::backtrace::symbolize {

Mmap& Mmap::operator=(Mmap&& o) noexcept {
  // Without this test, assigning an object to itself would unmap its region and then clear its
  // pointer.
  if (this != &o) {
    if (ptr_) ::munmap(const_cast<u8*>(ptr_), len_);
    ptr_ = o.ptr_;
    len_ = o.len_;
    o.ptr_ = nullptr;
    o.len_ = 0;
  }
  return *this;
}

Mmap::~Mmap() {
  if (ptr_) ::munmap(const_cast<u8*>(ptr_), len_);
}

Option<Mmap> Mmap::map(path::Path path) {
  sys::fs::unix::OpenOptions opts;
  opts.read(true);
  auto file = sys::fs::unix::File::open(path, opts);
  if (file.is_err()) return None;
  auto attr = file.value().file_attr();
  if (attr.is_err()) return None;
  // An empty file is handed to mmap like any other, which refuses it.
  const usize len = static_cast<usize>(attr.value().size());
  void* p = ::mmap64(nullptr, len, PROT_READ, MAP_PRIVATE, file.value().as_raw_fd(), 0);
  if (p == MAP_FAILED) return None;
  return Mmap(static_cast<const u8*>(p), len);
}

}  // namespace orva::backtrace::symbolize

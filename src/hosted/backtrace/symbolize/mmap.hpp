// A read-only private mapping of a whole file, unmapped by its owner.
#pragma once

#include <orva/config.hpp>
#include <orva/path.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::backtrace::symbolize {

class Mmap {
 public:
  Mmap() : ptr_(nullptr), len_(0) {}
  Mmap(Mmap&& o) noexcept : ptr_(o.ptr_), len_(o.len_) {
    o.ptr_ = nullptr;
    o.len_ = 0;
  }
  Mmap& operator=(Mmap&& o) noexcept;
  Mmap(const Mmap&) = delete;
  Mmap& operator=(const Mmap&) = delete;
  ~Mmap();

  // Opens `path` read-only, maps its length as given by its metadata and
  // closes the descriptor. None on any failure (an empty file among them:
  // mmap refuses a zero length).
  static Option<Mmap> map(path::Path path);

  Bytes bytes() const { return ptr_ ? Bytes(ptr_, len_) : Bytes(); }
  // Forgets the mapping without unmapping it; the caller now owns it.
  void release() {
    ptr_ = nullptr;
    len_ = 0;
  }

 private:
  Mmap(const u8* p, usize n) : ptr_(p), len_(n) {}
  const u8* ptr_;
  usize len_;
};

}  // namespace orva::backtrace::symbolize

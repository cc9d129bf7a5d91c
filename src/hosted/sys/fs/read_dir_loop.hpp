// The directory entry loop, instantiated for the system-level entry and for
// the portable one. Per entry it costs one readdir64, one strlen, and the
// name's block (the allocation shims, a copy); the length found once is the
// one the owned C string keeps, and the entry is built where the caller's
// result lives rather than moved there through a second wrapper.
#pragma once

#include <dirent.h>
#include <errno.h>

#include <orva/alloc.hpp>
#include <orva/sys/fs/unix/read_dir.hpp>

namespace orva::sys::fs::unix {

namespace read_dir_detail {

// Names are mostly short: two overlapping loads and stores instead of a call
// to memcpy, reading and writing exactly n bytes.
ORVA_INLINE void copy_name(char* dst, const char* src, usize n) {
  if (n >= 8 && n <= 16) {
    u64 a, b;
    __builtin_memcpy(&a, src, 8);
    __builtin_memcpy(&b, src + n - 8, 8);
    __builtin_memcpy(dst, &a, 8);
    __builtin_memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    u32 a, b;
    __builtin_memcpy(&a, src, 4);
    __builtin_memcpy(&b, src + n - 4, 4);
    __builtin_memcpy(dst, &a, 4);
    __builtin_memcpy(dst + n - 4, &b, 4);
  } else {
    __builtin_memcpy(dst, src, n);
  }
}

}  // namespace read_dir_detail

template <typename Entry>
ORVA_INLINE Option<orva::io::Result<Entry>> ReadDir::next_entry() {
  using R = orva::io::Result<Entry>;
  if (end_of_stream_) return None;
  DIR* d = static_cast<DIR*>(inner_->dirp.raw());
  for (;;) {
    errno = 0;
    struct dirent64* e = ::readdir64(d);
    if (ORVA_UNLIKELY(e == nullptr)) {
      end_of_stream_ = true;
      if (errno != 0) return Option<R>(R(Err{orva::io::Error::last_os_error()}));
      return None;
    }
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    // One block of exactly the name and its NUL: the listing's only
    // allocation.
    usize size = __builtin_strlen(name) + 1;
    alloc::Layout layout{size, 1};
    char* copy = static_cast<char*>(alloc::alloc(layout));
    if (ORVA_UNLIKELY(copy == nullptr)) alloc::handle_alloc_error(layout);
    read_dir_detail::copy_name(copy, name, size);
    return Option<R>(
        R(Entry(DirEntry(SharedReadDir(inner_), orva::ffi::CString::from_raw_unchecked(copy, size),
                         e->d_ino, e->d_type))));
  }
}

}  // namespace orva::sys::fs::unix

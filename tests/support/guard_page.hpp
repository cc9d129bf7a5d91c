// Text placed against unreadable memory: one readable page between two
// inaccessible ones, so that a routine that reads a single byte past the end
// (or before the start) of its input faults at once instead of quietly
// reading a neighbour. Vector and word-at-a-time loops must stop at the
// input's bounds, whatever its length and alignment.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <orva/support/str.hpp>

namespace orva_test {

class GuardedPage {
 public:
  GuardedPage() : page_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))) {
    void* m = ::mmap(nullptr, 3 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    base_ = static_cast<unsigned char*>(m);
    if (::mprotect(base_ + page_, page_, PROT_READ | PROT_WRITE) != 0) std::abort();
  }
  ~GuardedPage() { ::munmap(base_, 3 * page_); }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  size_t capacity() const { return page_; }

  // A copy of `s` whose last byte is the last readable one.
  orva::Bytes at_end(const std::string& s) { return place(s, page_ - s.size()); }
  // A copy of `s` whose first byte is the first readable one.
  orva::Bytes at_start(const std::string& s) { return place(s, 0); }

 private:
  orva::Bytes place(const std::string& s, size_t offset) {
    if (s.size() > page_) std::abort();
    unsigned char* p = base_ + page_ + offset;
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return orva::Bytes(p, s.size());
  }

  size_t page_;
  unsigned char* base_;
};

}  // namespace orva_test

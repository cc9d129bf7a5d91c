// Append-only byte storage whose contents never move: paths joined for
// frames are handed out as views that must stay valid for the context's life.
#pragma once

#include <orva/alloc.hpp>
#include <orva/config.hpp>
#include <orva/support/str.hpp>
#include <orva/vec.hpp>

namespace orva::backtrace::symbolize::dwarf {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (usize i = 0; i < blocks_.len(); ++i)
      alloc::dealloc(blocks_[i].ptr, alloc::Layout{blocks_[i].size, 1});
  }
  // n bytes of fresh storage, or null when the allocator has none.
  u8* allocate(usize n) {
    if (n > left_) {
      usize size = n > BLOCK / 4 ? n : BLOCK;
      u8* p = static_cast<u8*>(alloc::alloc(alloc::Layout{size, 1}));
      if (!p) return nullptr;
      blocks_.push(Block{p, size});
      if (size != BLOCK) return p;  // a large request gets a block of its own
      cur_ = p;
      left_ = size;
    }
    u8* p = cur_;
    cur_ += n;
    left_ -= n;
    return p;
  }

 private:
  static constexpr usize BLOCK = 16 * 1024;
  struct Block {
    u8* ptr;
    usize size;
  };
  vec::Vec<Block> blocks_;
  u8* cur_ = nullptr;
  usize left_ = 0;
};

}  // namespace orva::backtrace::symbolize::dwarf

// Storage that lives exactly as long as one parsed mapping: buffers for
// decompressed sections and extra file mappings (supplementary and package
// files). Views into it stay valid until the stash is destroyed.
#pragma once

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>
#include <orva/vec.hpp>

#include "hosted/backtrace/symbolize/mmap.hpp"

namespace orva::backtrace::symbolize {

class Stash {
 public:
  Stash() = default;
  Stash(Stash&&) noexcept = default;
  Stash(const Stash&) = delete;
  Stash& operator=(const Stash&) = delete;
  ~Stash();

  // A new uninitialised buffer of `size` bytes; None when the allocator
  // refuses (a hostile size must not end the process).
  Option<MutBytes> allocate(usize size);
  // Keeps `map` alive with the stash and returns its bytes.
  Bytes cache_mmap(Mmap&& map);

 private:
  struct Region {
    void* ptr;
    usize len;
  };
  vec::Vec<Region> buffers_;
  vec::Vec<Region> mmaps_;
};

}  // namespace orva::backtrace::symbolize

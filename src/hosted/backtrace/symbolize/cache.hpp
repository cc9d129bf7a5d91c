// The process-wide resolver state: the list of loaded objects, taken once,
// and the most recently used parsed mappings. Callers hold the backtrace
// lock; nothing here is otherwise synchronised.
#pragma once

#include <orva/backtrace/symbolize.hpp>
#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/vec.hpp>

#include "hosted/backtrace/symbolize/mapping.hpp"

namespace orva::backtrace::symbolize {

inline constexpr usize MAPPING_CACHE_SLOTS = 4;

// One program header of a loaded object: its stated address and length.
struct LibrarySegment {
  usize stated_virtual_memory_address;
  usize len;
};

// A loaded object. Its name and segments live in the cache's flat arrays.
struct Library {
  usize name_start;
  usize name_len;
  usize segments_start;
  usize segments_len;
  usize bias;  // run-time address minus stated address
};

class Cache {
 public:
  // Runs `action(Cache&)` on the global cache, creating it on first use.
  template <typename F>
  static void with_global(F&& action) {
    action(global());
  }

  usize library_count() const { return libraries_.len(); }
  path::Path library_name(usize i) const;
  // The library holding run-time address `addr` and the address as stated
  // in its file.
  ORVA_EXPORT Option<usize> find_library(usize addr, u64& stated) const;
  // The mapping of library `i`, from the cache or newly made (then at the
  // front, evicting the least recently used one). Null when the object
  // cannot be read; that failure is not remembered.
  Mapping* mapping_for_lib(usize i);

  // Appends a library (used while the list is built, and by tests).
  ORVA_EXPORT void add_library(Bytes name, usize bias);
  ORVA_EXPORT void add_segment(usize stated, usize len);

 private:
  static Cache& global();

  vec::Vec<Library> libraries_;
  vec::Vec<LibrarySegment> segments_;
  vec::Vec<u8> names_;
  struct Slot {
    usize library;
    Mapping* mapping;
  };
  Slot slots_[MAPPING_CACHE_SLOTS];
  usize used_ = 0;
};

// Resolves a run-time address (already adjusted to fall inside its call
// instruction) over the loaded objects. The caller holds the backtrace lock.
usize resolve_address(usize addr, FrameCallback callback, void* data);

}  // namespace orva::backtrace::symbolize

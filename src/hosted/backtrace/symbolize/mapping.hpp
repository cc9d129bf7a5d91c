// One object file made ready for lookups: its mapping (or that of the
// separate debug file found for it), the stash that owns decompressed
// sections and extra mappings, the parsed object for the symbol-table
// fallback, and the DWARF context over the debug sections.
#pragma once

#include <orva/backtrace/symbolize.hpp>
#include <orva/config.hpp>
#include <orva/path.hpp>
#include <orva/support/option.hpp>

#include "hosted/backtrace/symbolize/dwarf/context.hpp"
#include "hosted/backtrace/symbolize/elf.hpp"
#include "hosted/backtrace/symbolize/mmap.hpp"
#include "hosted/backtrace/symbolize/stash.hpp"

namespace orva::backtrace::symbolize {

class Mapping {
 public:
  // Maps and parses the object at `path` and looks for its debug files.
  // Null on failure.
  static Mapping* new_(path::Path path);
  // An in-memory image that outlives the mapping; no debug-file search.
  static Mapping* from_bytes(Bytes image);
  // Maps and parses the separate debug file `debug_path` for the object at
  // `object_path`. The debug-link checksum is not verified.
  static Mapping* new_debug(path::Path object_path, path::Path debug_path, Option<u32> checksum);
  static void drop(Mapping* m);
  // The DWARF package beside the object: OBJECT with ".dwp" added to its
  // extension. Its mapping is kept in `stash`.
  static Option<dwarf::PackageSections> load_dwarf_package(path::Path path, Stash& stash);

  // Reports the frames covering the stated address, innermost first, or
  // the covering symbol-table entry when debug information knows nothing.
  usize resolve(u64 stated, FrameCallback callback, void* data);

  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping();

 private:
  Mapping() = default;
  // Builds the context over `obj`'s sections (plus a supplementary object
  // and a package, each optional).
  void build_context(const elf::Object* sup, const dwarf::PackageSections* package);

  Mmap map_;
  Stash stash_;
  Option<elf::Object> object_;
  dwarf::Context* cx_ = nullptr;
};

// The debug sections of `obj`, decompressed into `stash` where needed.
dwarf::Sections load_sections(const elf::Object& obj, Stash& stash);

namespace elf {
// "/usr/lib/debug/.build-id/ab/cdef….debug" for an id of at least two bytes,
// when /usr/lib/debug is a directory.
Option<path::PathBuf> locate_build_id(Bytes id);
// Whether "/usr/lib/debug" is a directory; checked once per process.
bool debug_path_exists();
// The file named by a debug link of the object at `path`.
Option<path::PathBuf> locate_debuglink(path::Path path, Bytes filename);
}  // namespace elf

}  // namespace orva::backtrace::symbolize

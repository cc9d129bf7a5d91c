// Symbol resolution: from an address to the functions, source files, lines
// and columns that cover it, innermost inlined function first.
//
// Two ways in:
// - an object file on disk and an address as stated in that file (what
//   `addr2line -e` takes), with the usual search for separate debug files:
//   by build id under /usr/lib/debug/.build-id, by debug link beside the
//   object, in its .debug directory or under /usr/lib/debug, a supplementary
//   file named by .gnu_debugaltlink and a DWARF package OBJECT.dwp;
//
//     auto* s = backtrace::symbolize::ObjectSymbolizer::open(Path("tour"));
//     s->resolve(0x1139, [](const ResolvedFrame& f) { ... });
//     backtrace::symbolize::ObjectSymbolizer::close(s);
//
// - an instruction pointer of this process (`resolve_ip`), which finds the
//   loaded object first, as backtraces do.
//
// Nothing here reports errors: an unreadable, corrupt or hostile file only
// yields fewer frames. Names are raw (mangled); demangle them for display
// (backtrace/demangle.hpp).
#pragma once

#include <type_traits>

#include <orva/config.hpp>
#include <orva/path.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>

namespace orva::backtrace::symbolize {

// One frame found at an address. The bytes are borrowed from the resolver
// and valid only during the callback.
struct ResolvedFrame {
  Option<Bytes> name;  // the raw symbol name
  Option<Bytes> file;  // the source file, as the debug information gives it
  Option<u32> line;
  Option<u32> column;
  bool from_symbol_table;  // no debug information: the ELF symbol covering it
};

using FrameCallback = void (*)(void* data, const ResolvedFrame& frame);

// An object file opened for resolving addresses stated in it. Debug
// information is read on first use and kept until `close`.
class ObjectSymbolizer {
 public:
  // Maps and parses `object` and looks for its debug files. Null when the
  // file cannot be read or is not a 64-bit little-endian ELF object.
  ORVA_EXPORT static ObjectSymbolizer* open(path::Path object);
  // An object image already in memory; `image` must outlive the result. No
  // debug files are looked for.
  ORVA_EXPORT static ObjectSymbolizer* from_bytes(Bytes image);
  ORVA_EXPORT static void close(ObjectSymbolizer* s);

  // Calls `callback` once per frame covering `address` (stated in the file,
  // not adjusted), innermost first; returns the number of frames.
  ORVA_EXPORT usize resolve(u64 address, FrameCallback callback, void* data);

  template <typename F>
  usize resolve(u64 address, F&& f) {
    return resolve(
        address,
        [](void* d, const ResolvedFrame& fr) {
          (*static_cast<std::remove_reference_t<F>*>(d))(fr);
        },
        const_cast<void*>(static_cast<const void*>(&f)));
  }

  ObjectSymbolizer() = delete;
};

// Resolves an instruction pointer of this process: the frame that called
// through `ip` (looked up one byte early; 0 stays 0). Holds the backtrace
// lock. The list of loaded objects is taken once, on first use: objects
// loaded later are never resolved.
ORVA_EXPORT usize resolve_ip(usize ip, FrameCallback callback, void* data);

template <typename F>
usize resolve_ip(usize ip, F&& f) {
  return resolve_ip(
      ip,
      [](void* d, const ResolvedFrame& fr) { (*static_cast<std::remove_reference_t<F>*>(d))(fr); },
      const_cast<void*>(static_cast<const void*>(&f)));
}

namespace elf {
// Inflates a zlib stream (RFC 1950) into `output`: true only when the stream
// ended, used all of `input` and filled `output` exactly.
ORVA_EXPORT bool decompress_zlib(Bytes input, MutBytes output);
}  // namespace elf

namespace parse_running_mmaps {

inline constexpr Str INVALID_MAP_ENTRY = "invalid map entry";

// One line of /proc/self/maps. The path name is borrowed from the line.
struct MapsEntry {
  usize address_start;
  usize address_end;
  Bytes perms;  // as written ("r-xp" from the kernel), borrowed from the line
  u64 offset;
  u32 dev_major;
  u32 dev_minor;
  u64 inode;
  Bytes pathname;  // may be empty, may contain spaces

  // Fails with INVALID_MAP_ENTRY on a missing field or unparsable number.
  ORVA_EXPORT static Result<MapsEntry, Str> from_str(Str line);
};

}  // namespace parse_running_mmaps

}  // namespace orva::backtrace::symbolize

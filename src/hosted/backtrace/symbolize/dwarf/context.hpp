// The DWARF reader's interface: a context over one object's debug sections
// (plus an optional supplementary file made by dwz and an optional DWARF
// package), answering "which inlined chain of functions, files and lines
// covers this stated address?".
//
// The context never owns section bytes: whoever builds it (the object-file
// side) keeps the mapped file and any decompressed buffers alive for the
// context's whole life. Every name and path a frame hands out stays valid
// until the context is dropped. A context is not synchronised; callers
// serialise (the backtrace lock).
//
// Corrupt or hostile sections never crash, hang or read out of bounds: they
// only make the answer shorter.
#pragma once

#include <type_traits>

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::backtrace::symbolize::dwarf {

// One byte view per debug section; an empty view means the section is absent.
struct Sections {
  Bytes abbrev;       // .debug_abbrev
  Bytes addr;         // .debug_addr
  Bytes aranges;      // .debug_aranges
  Bytes info;         // .debug_info
  Bytes line;         // .debug_line
  Bytes line_str;     // .debug_line_str
  Bytes loc;          // .debug_loc
  Bytes loclists;     // .debug_loclists
  Bytes ranges;       // .debug_ranges
  Bytes rnglists;     // .debug_rnglists
  Bytes str;          // .debug_str
  Bytes str_offsets;  // .debug_str_offsets
  Bytes types;        // .debug_types
};

// The sections of a DWARF package (.dwp): the split-unit sections under
// their .dwo names (.debug_info.dwo into `dwo.info`, .debug_abbrev.dwo into
// `dwo.abbrev`, ...; a package has no addr, aranges, ranges or line_str of
// its own) and the two unit indexes.
struct PackageSections {
  Sections dwo;
  Bytes cu_index;  // .debug_cu_index
  Bytes tu_index;  // .debug_tu_index
};

// One frame of the chain covering an address. The innermost frame's
// location comes from the line table; every outer frame's location is the
// call site of the inlined call it contains.
struct Frame {
  Option<Bytes> name;  // raw (mangled) name: linkage name preferred over DW_AT_name
  Option<Bytes> file;  // directory joined with the file name, as addr2line prints it
  Option<u32> line;
  Option<u32> column;
};

// Called once per frame, innermost first.
using FrameCallback = void (*)(void* data, const Frame& frame);

struct Context;

// Builds a context over the sections. `sup` (the file named by
// .gnu_debugaltlink) and `package` may be null. Only the list of units is read
// here; each unit's lines and functions are read on the first address that
// falls in it. Returns null when `main` has no .debug_info.
ORVA_EXPORT Context* new_context(const Sections& main, const Sections* sup,
                                 const PackageSections* package);
ORVA_EXPORT void drop_context(Context* cx);

// Finds the .dwo file of a split unit that no package holds. Called at most
// once per skeleton unit, with the skeleton's DW_AT_comp_dir and
// DW_AT_dwo_name (empty when absent) and its unit id; returns the file's
// sections under their plain names (.debug_info.dwo into `info`, ...), which
// must then stay alive as long as the context, or null.
using DwoLoader = const Sections* (*)(void* data, Bytes comp_dir, Bytes dwo_name, u64 dwo_id);
ORVA_EXPORT void set_dwo_loader(Context& cx, DwoLoader loader, void* data);

// Reports the frames covering `address` (a stated address, as in the file),
// innermost first, and returns how many were reported (0: nothing known).
ORVA_EXPORT usize find_frames(Context& cx, u64 address, FrameCallback callback, void* data);

template <typename F>
usize find_frames(Context& cx, u64 address, F&& f) {
  using Fn = std::remove_reference_t<F>;
  return find_frames(
      cx, address, [](void* d, const Frame& frame) { (*static_cast<Fn*>(d))(frame); },
      const_cast<void*>(static_cast<const void*>(&f)));
}

// The fuzz entry (internal; fuzz targets link the library's objects): reads
// `data` as a small container of sections (see fuzz.cpp), builds a context
// over them and looks up a spread of addresses, each twice. Never crashes,
// whatever the bytes; returns false when an answer breaks an invariant (a
// name outside the input, a second lookup answering differently).
bool fuzz_sections(const u8* data, usize len);

}  // namespace orva::backtrace::symbolize::dwarf

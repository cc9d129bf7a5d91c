// The ELF side of symbol resolution: a parsed 64-bit little-endian object
// (section headers and names, the build id, the symbol list for the fallback
// lookup) and the contents of its sections, decompressed where the file
// stores them compressed. Every offset read from the file is checked against
// its length, so a truncated or hostile file yields less, never a fault.
#pragma once

#include <orva/backtrace/symbolize.hpp>
#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/slice.hpp>
#include <orva/support/str.hpp>
#include <orva/vec.hpp>

#include "hosted/backtrace/symbolize/stash.hpp"

namespace orva::backtrace::symbolize::elf {

inline constexpr u32 SHT_SYMTAB = 2;
inline constexpr u32 SHT_NOTE = 7;
inline constexpr u32 SHT_NOBITS = 8;
inline constexpr u32 SHT_DYNSYM = 11;
inline constexpr u64 SHF_COMPRESSED = 0x800;
inline constexpr u32 ELFCOMPRESS_ZLIB = 1;
inline constexpr u32 NT_GNU_BUILD_ID = 3;

struct SectionHeader {
  u32 sh_name;
  u32 sh_type;
  u64 sh_flags;
  u64 sh_addr;
  u64 sh_offset;
  u64 sh_size;
  u32 sh_link;
  u32 sh_info;
  u64 sh_addralign;
  u64 sh_entsize;
};
static_assert(sizeof(SectionHeader) == 64);

// One entry of the symbol list: a defined function or object.
struct ParsedSym {
  u64 address;
  u64 size;
  u32 name;  // offset into the symbol string table
};

struct DebugLink {
  Bytes file;  // without its NUL
  u32 checksum;
};

struct DebugAltLink {
  Bytes file;  // without its NUL
  Bytes build_id;
};

class Object {
 public:
  Object(Object&&) noexcept = default;
  Object& operator=(Object&&) noexcept = default;

  // Accepts only 64-bit little-endian ELF of version 1 with 64-byte section
  // headers.
  static Option<Object> parse(Bytes data);

  // The contents of section `name`, inflated into `stash` when compressed
  // (SHF_COMPRESSED, or a ".zdebug_" twin of a ".debug_" name). Absent and
  // unusable sections read as empty.
  Bytes section(Stash& stash, Str name) const;
  // The raw bytes of the section with exactly that name and not of type
  // no-bits, as stored.
  Option<Bytes> raw_section(Str name) const;

  // The descriptor of the GNU build-id note, if there is one.
  Option<Bytes> build_id() const { return build_id_; }
  Option<DebugLink> gnu_debuglink() const;
  Option<DebugAltLink> gnu_debugaltlink() const;

  // The name of the symbol covering `addr`: the last one whose address is
  // at most `addr`, if `addr` is at most its address plus its size. None
  // when its name cannot be read from the string table; an empty name is
  // a name.
  Option<Bytes> search_symtab(u64 addr) const;

  Bytes data() const { return data_; }
  usize section_count() const { return shnum_; }
  SectionHeader header(usize i) const;
  Slice<const ParsedSym> symbols() const { return syms_.as_slice(); }

 private:
  Object() = default;
  Option<Bytes> section_bytes(const SectionHeader& h) const;
  Bytes section_name(const SectionHeader& h) const;
  Option<SectionHeader> find(Str name) const;
  Bytes decompress(Stash& stash, Bytes data, u64 size) const;

  Bytes data_;
  usize shoff_ = 0;
  usize shnum_ = 0;
  Bytes shstrtab_;
  Bytes strtab_;
  Option<Bytes> build_id_;
  vec::Vec<ParsedSym> syms_;
};

}  // namespace orva::backtrace::symbolize::elf

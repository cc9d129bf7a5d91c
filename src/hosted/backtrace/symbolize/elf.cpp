#include "hosted/backtrace/symbolize/elf.hpp"

#include "hosted/backtrace/symbolize/inflate.hpp"
#include "hosted/backtrace/symbolize/sort.hpp"

#include <orva/support/unaligned.hpp>

namespace orva::backtrace::symbolize::elf {

namespace {

// Nothing in a file guarantees alignment.
template <typename T>
T load(const u8* p) {
  return load_unaligned<T>(p);
}

u64 load_be64(const u8* p) {
  u64 v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// [off, off + len) lies inside a buffer of `size` bytes.
bool in_bounds(u64 off, u64 len, usize size) { return off <= size && len <= size - off; }

constexpr usize EHDR_SIZE = 64;
constexpr usize SHDR_SIZE = 64;
constexpr usize SYM_SIZE = 24;
constexpr usize CHDR_SIZE = 24;
constexpr u16 SHN_UNDEF = 0;
constexpr u16 SHN_XINDEX = 0xFFFF;
constexpr u8 STT_OBJECT = 1;
constexpr u8 STT_FUNC = 2;

Bytes c_string_at(Bytes table, u64 off) {
  if (off >= table.len) return Bytes();
  const u8* s = table.ptr + off;
  const usize max = table.len - off;
  usize n = 0;
  while (n < max && s[n] != 0) ++n;
  return Bytes(s, n);
}

// The NUL-terminated string at `off` of a string table, None when it
// starts outside the table or runs off its end.
Option<Bytes> table_string(Bytes table, u64 off) {
  if (off >= table.len) return None;
  const u8* s = table.ptr + off;
  const void* nul = __builtin_memchr(s, 0, table.len - off);
  if (!nul) return None;
  return Bytes(s, static_cast<usize>(static_cast<const u8*>(nul) - s));
}

bool bytes_eq(Bytes a, Str b) {
  return a.len == b.len && __builtin_memcmp(a.ptr, b.ptr, a.len) == 0;
}

}  // namespace

SectionHeader Object::header(usize i) const {
  SectionHeader h;
  __builtin_memcpy(&h, data_.ptr + shoff_ + i * SHDR_SIZE, SHDR_SIZE);
  return h;
}

Option<Bytes> Object::section_bytes(const SectionHeader& h) const {
  if (h.sh_type == SHT_NOBITS) return None;
  if (!in_bounds(h.sh_offset, h.sh_size, data_.len)) return None;
  return data_.sub(h.sh_offset, h.sh_offset + h.sh_size);
}

Bytes Object::section_name(const SectionHeader& h) const {
  return c_string_at(shstrtab_, h.sh_name);
}

Option<SectionHeader> Object::find(Str name) const {
  // A no-bits section of the name holds nothing (a debug file keeps the
  // program's sections that way); the search goes on past it.
  for (usize i = 0; i < shnum_; ++i) {
    SectionHeader h = header(i);
    if (h.sh_type != SHT_NOBITS && bytes_eq(section_name(h), name)) return h;
  }
  return None;
}

Option<Object> Object::parse(Bytes data) {
  if (data.len < EHDR_SIZE) return None;
  const u8* e = data.ptr;
  if (e[0] != 0x7F || e[1] != 'E' || e[2] != 'L' || e[3] != 'F') return None;
  if (e[4] != 2 /* ELFCLASS64 */ || e[5] != 1 /* ELFDATA2LSB */ || e[6] != 1 /* EV_CURRENT */)
    return None;
  if (load<u16>(e + 58) != SHDR_SIZE) return None;  // e_shentsize

  Object obj;
  obj.data_ = data;
  const u64 shoff = load<u64>(e + 40);
  u64 shnum = load<u16>(e + 60);
  u64 shstrndx = load<u16>(e + 62);
  if (shoff != 0) {
    // Extended numbering: the real counts live in section header 0.
    if (!in_bounds(shoff, SHDR_SIZE, data.len)) return None;
    SectionHeader zero;
    __builtin_memcpy(&zero, e + shoff, SHDR_SIZE);
    if (shnum == 0) shnum = zero.sh_size;
    if (shstrndx == SHN_XINDEX) shstrndx = zero.sh_link;
  } else {
    shnum = 0;
  }
  if (shnum > data.len / SHDR_SIZE || !in_bounds(shoff, shnum * SHDR_SIZE, data.len)) return None;
  obj.shoff_ = static_cast<usize>(shoff);
  obj.shnum_ = static_cast<usize>(shnum);

  if (shstrndx < shnum) {
    if (auto names = obj.section_bytes(obj.header(shstrndx))) obj.shstrtab_ = *names;
  }

  // The symbol list: .symtab, or .dynsym for a stripped object.
  Option<SectionHeader> symtab;
  for (u32 want : {SHT_SYMTAB, SHT_DYNSYM}) {
    for (usize i = 0; i < obj.shnum_ && !symtab; ++i) {
      SectionHeader h = obj.header(i);
      if (h.sh_type == want) symtab = h;
    }
    if (symtab) break;
  }
  if (symtab) {
    auto syms = obj.section_bytes(*symtab);
    Option<Bytes> strs;
    if (symtab->sh_link < obj.shnum_) strs = obj.section_bytes(obj.header(symtab->sh_link));
    if (syms && strs) {
      obj.strtab_ = *strs;
      const usize n = syms->len / SYM_SIZE;
      obj.syms_.reserve(n);
      for (usize i = 0; i < n; ++i) {
        const u8* s = syms->ptr + i * SYM_SIZE;
        const u8 type = s[4] & 0xF;
        const u16 shndx = load<u16>(s + 6);
        if ((type != STT_FUNC && type != STT_OBJECT) || shndx == SHN_UNDEF) continue;
        obj.syms_.push(ParsedSym{load<u64>(s + 8), load<u64>(s + 16), load<u32>(s)});
      }
      stable_sort(obj.syms_,
                  [](const ParsedSym& a, const ParsedSym& b) { return a.address < b.address; });
    }
  }

  // The build id: the descriptor of the first GNU build-id note.
  for (usize i = 0; i < obj.shnum_ && !obj.build_id_; ++i) {
    SectionHeader h = obj.header(i);
    if (h.sh_type != SHT_NOTE) continue;
    auto notes = obj.section_bytes(h);
    if (!notes) continue;
    const u64 align = h.sh_addralign == 8 ? 8 : 4;
    const auto round = [align](u64 v) { return (v + align - 1) & ~(align - 1); };
    u64 off = 0;
    while (in_bounds(off, 12, notes->len)) {
      const u64 namesz = load<u32>(notes->ptr + off);
      const u64 descsz = load<u32>(notes->ptr + off + 4);
      const u32 type = load<u32>(notes->ptr + off + 8);
      const u64 name_off = off + 12;
      const u64 desc_off = name_off + round(namesz);
      if (!in_bounds(name_off, namesz, notes->len) || !in_bounds(desc_off, descsz, notes->len))
        break;
      if (type == NT_GNU_BUILD_ID && namesz == 4 &&
          __builtin_memcmp(notes->ptr + name_off, "GNU", 4) == 0) {
        obj.build_id_ = notes->sub(desc_off, desc_off + descsz);
        break;
      }
      off = desc_off + round(descsz);
    }
  }
  return Option<Object>(static_cast<Object&&>(obj));
}

Option<Bytes> Object::raw_section(Str name) const {
  auto h = find(name);
  if (!h) return None;
  return section_bytes(*h);
}

Bytes Object::decompress(Stash& stash, Bytes input, u64 size) const {
  // A size no stream of this length can reach is refused before any
  // allocation is attempted.
  if (size > inflate::max_inflated_size(input.len) || size > (~usize{0} >> 1)) return Bytes();
  auto buf = stash.allocate(static_cast<usize>(size));
  if (!buf) return Bytes();
  if (!decompress_zlib(input, *buf)) return Bytes();
  return Bytes(buf->ptr, buf->len);
}

Bytes Object::section(Stash& stash, Str name) const {
  if (auto h = find(name)) {
    auto data = section_bytes(*h);
    if (!data) return Bytes();
    if ((h->sh_flags & SHF_COMPRESSED) == 0) return *data;
    // Elf64_Chdr: type, reserved, uncompressed size, alignment.
    if (data->len < CHDR_SIZE || load<u32>(data->ptr) != ELFCOMPRESS_ZLIB) return Bytes();
    return decompress(stash, data->from(CHDR_SIZE), load<u64>(data->ptr + 8));
  }
  constexpr Str DEBUG = ".debug_";
  if (name.len < DEBUG.len || !(name.sub(0, DEBUG.len) == DEBUG)) return Bytes();
  // The older GNU form: ".zdebug_..." holding "ZLIB", a big-endian size and
  // the zlib stream.
  char zname[64];
  if (name.len + 1 > sizeof zname) return Bytes();
  zname[0] = '.';
  zname[1] = 'z';
  __builtin_memcpy(zname + 2, name.ptr + 1, name.len - 1);
  auto z = raw_section(Str(zname, name.len + 1));
  if (!z || z->len < 12 || __builtin_memcmp(z->ptr, "ZLIB", 4) != 0) return Bytes();
  return decompress(stash, z->from(12), load_be64(z->ptr + 4));
}

Option<DebugLink> Object::gnu_debuglink() const {
  auto d = raw_section(".gnu_debuglink");
  if (!d) return None;
  Bytes file = c_string_at(*d, 0);
  if (file.len == d->len) return None;  // no NUL
  const u64 crc_off = (file.len + 1 + 3) & ~u64{3};
  if (!in_bounds(crc_off, 4, d->len)) return None;
  return DebugLink{file, load<u32>(d->ptr + crc_off)};
}

Option<DebugAltLink> Object::gnu_debugaltlink() const {
  auto d = raw_section(".gnu_debugaltlink");
  if (!d) return None;
  Bytes file = c_string_at(*d, 0);
  if (file.len == d->len) return None;
  return DebugAltLink{file, d->from(file.len + 1)};
}

Option<Bytes> Object::search_symtab(u64 addr) const {
  Slice<const ParsedSym> s = syms_.as_slice();
  // First index whose address is above addr; the candidate is the one before.
  usize lo = 0, hi = s.len;
  while (lo < hi) {
    const usize mid = lo + (hi - lo) / 2;
    if (s[mid].address <= addr)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return None;
  const ParsedSym& sym = s[lo - 1];
  // The end is inclusive: an address just past the last byte still matches.
  if (addr - sym.address > sym.size) return None;
  return table_string(strtab_, sym.name);
}

bool decompress_zlib(Bytes input, MutBytes output) {
  return inflate::decompress_zlib(input, output);
}

}  // namespace orva::backtrace::symbolize::elf

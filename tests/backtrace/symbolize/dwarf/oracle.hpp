// Test helpers for the DWARF reader: building fixture programs, reading an
// ELF file's debug sections, and running addr2line / llvm-symbolizer on the
// same addresses for comparison.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hosted/backtrace/symbolize/dwarf/context.hpp"

namespace orva_test::dwarf {

namespace dw = orva::backtrace::symbolize::dwarf;

inline std::string fixture_dir() {
  return std::string(ORVA_SOURCE_DIR) + "/tests/backtrace/symbolize/dwarf/fixtures";
}

struct Command {
  int status;
  std::string out;
};

inline Command run(const std::string& cmd) {
  Command c{-1, {}};
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return c;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) c.out.append(buf, n);
  c.status = pclose(p);
  return c;
}

inline bool have_tool(const std::string& name) {
  return run("command -v " + name + " >/dev/null").status == 0;
}

inline std::string scratch_dir(const std::string& tag) {
  std::string tmpl = "/tmp/orva_dwarf_" + tag + "_XXXXXX";
  char* d = mkdtemp(tmpl.data());
  return d ? std::string(d) : std::string();
}

struct Symbol {
  std::string name;
  uint64_t addr;
  uint64_t size;
};

// An ELF file read whole, with its sections by name and its function symbols.
struct Elf {
  std::vector<uint8_t> bytes;
  std::map<std::string, std::pair<uint64_t, uint64_t>> sections;  // name -> (offset, size)
  std::vector<Symbol> functions;
  bool ok = false;

  orva::Bytes section(const std::string& name) const {
    auto it = sections.find(name);
    if (it == sections.end()) return orva::Bytes();
    return orva::Bytes(bytes.data() + it->second.first, it->second.second);
  }
};

inline Elf read_elf(const std::string& path) {
  Elf e;
  std::ifstream f(path, std::ios::binary);
  e.bytes.assign(std::istreambuf_iterator<char>(f), {});
  if (e.bytes.size() < sizeof(Elf64_Ehdr)) return e;
  auto* eh = reinterpret_cast<const Elf64_Ehdr*>(e.bytes.data());
  if (eh->e_shoff + uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr) > e.bytes.size()) return e;
  auto* sh = reinterpret_cast<const Elf64_Shdr*>(e.bytes.data() + eh->e_shoff);
  const char* names = reinterpret_cast<const char*>(e.bytes.data() + sh[eh->e_shstrndx].sh_offset);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type == SHT_NOBITS) continue;
    e.sections[names + sh[i].sh_name] = {sh[i].sh_offset, sh[i].sh_size};
  }
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_SYMTAB) continue;
    auto* syms = reinterpret_cast<const Elf64_Sym*>(e.bytes.data() + sh[i].sh_offset);
    const char* str = reinterpret_cast<const char*>(e.bytes.data() + sh[sh[i].sh_link].sh_offset);
    for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
      if (ELF64_ST_TYPE(syms[k].st_info) != STT_FUNC || syms[k].st_shndx == SHN_UNDEF ||
          syms[k].st_size == 0)
        continue;
      e.functions.push_back({str + syms[k].st_name, syms[k].st_value, syms[k].st_size});
    }
  }
  e.ok = true;
  return e;
}

// The thirteen debug sections (with a suffix: ".dwo" for a package).
inline dw::Sections debug_sections(const Elf& e, const std::string& suffix = "") {
  dw::Sections s{};
  auto get = [&](const char* n) { return e.section(std::string(n) + suffix); };
  s.abbrev = get(".debug_abbrev");
  s.addr = get(".debug_addr");
  s.aranges = get(".debug_aranges");
  s.info = get(".debug_info");
  s.line = get(".debug_line");
  s.line_str = get(".debug_line_str");
  s.loc = get(".debug_loc");
  s.loclists = get(".debug_loclists");
  s.ranges = get(".debug_ranges");
  s.rnglists = get(".debug_rnglists");
  s.str = get(".debug_str");
  s.str_offsets = get(".debug_str_offsets");
  s.types = get(".debug_types");
  return s;
}

inline dw::PackageSections package_sections(const Elf& e) {
  dw::PackageSections p{};
  p.dwo = debug_sections(e, ".dwo");
  p.cu_index = e.section(".debug_cu_index");
  p.tu_index = e.section(".debug_tu_index");
  return p;
}

// One reported frame, in the oracles' terms: unknown parts are "??" and 0.
struct Frame {
  std::string name = "??";
  std::string file = "??";
  unsigned line = 0;
  unsigned column = 0;
  bool operator==(const Frame& o) const {
    return name == o.name && file == o.file && line == o.line && column == o.column;
  }
};
using Chain = std::vector<Frame>;

inline std::string show(const Chain& c) {
  std::string s;
  for (const Frame& f : c)
    s += "  " + f.name + " @ " + f.file + ":" + std::to_string(f.line) + ":" +
         std::to_string(f.column) + "\n";
  return s.empty() ? "  (nothing)\n" : s;
}

// How an oracle names the outermost frame from the symbol table.
enum class OuterName {
  Dwarf,      // as the DWARF reader reports it
  WhenPlain,  // addr2line: the symbol's name when DWARF has only DW_AT_name
  Always,     // llvm-symbolizer: the symbol's name whenever one covers the address
};

inline const Symbol* symbol_at(const Elf& elf, uint64_t addr) {
  for (const Symbol& s : elf.functions)
    if (addr >= s.addr && addr < s.addr + s.size) return &s;
  return nullptr;
}

inline Chain ours(dw::Context& cx, uint64_t addr, const Elf* elf = nullptr,
                  OuterName rule = OuterName::Dwarf) {
  Chain c;
  bool plain = false;
  dw::find_frames(cx, addr, [&](const dw::Frame& f) {
    Frame o;
    plain = f.plain_name || f.name.is_none();
    if (f.name.is_some()) o.name.assign(reinterpret_cast<const char*>(f.name->ptr), f.name->len);
    if (f.file.is_some()) o.file.assign(reinterpret_cast<const char*>(f.file->ptr), f.file->len);
    o.line = f.line.value_or(0);
    o.column = f.column.value_or(0);
    c.push_back(o);
  });
  if (elf && !c.empty() && (rule == OuterName::Always || (rule == OuterName::WhenPlain && plain))) {
    if (const Symbol* s = symbol_at(*elf, addr)) c.back().name = s->name;
  }
  return c;
}

// Runs addr2line -f -i -a (no columns) or llvm-symbolizer (with columns)
// over the addresses and parses one chain per address.
inline std::vector<Chain> oracle(const std::string& tool, const std::string& object,
                                 const std::vector<uint64_t>& addrs, const std::string& dir) {
  std::string list = dir + "/addresses.txt";
  {
    std::ofstream f(list);
    for (uint64_t a : addrs) f << "0x" << std::hex << a << "\n";
  }
  bool llvm = tool.find("llvm") != std::string::npos;
  std::string dwp = object + ".dwp";
  std::string dwp_opt = std::ifstream(dwp).good() ? " --dwp=" + dwp : "";
  std::string cmd = llvm ? tool + dwp_opt + " --no-demangle --obj=" + object + " -f -i -a < " + list
                         : tool + " -f -i -a -e " + object + " < " + list;
  Command c = run(cmd);
  std::vector<Chain> out;
  std::istringstream in(c.out);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  for (size_t i = 0; i < lines.size();) {
    if (lines[i].rfind("0x", 0) != 0) {
      ++i;
      continue;
    }
    Chain chain;
    ++i;
    while (i + 1 < lines.size() && lines[i].rfind("0x", 0) != 0) {
      Frame f;
      f.name = lines[i];
      std::string loc = lines[i + 1];
      size_t disc = loc.find(" (discriminator");
      if (disc != std::string::npos) loc.resize(disc);
      // file:line or file:line:column, from the right.
      size_t c1 = loc.rfind(':');
      std::string last = c1 == std::string::npos ? "" : loc.substr(c1 + 1);
      std::string rest = c1 == std::string::npos ? loc : loc.substr(0, c1);
      if (llvm) {
        size_t c2 = rest.rfind(':');
        f.column = static_cast<unsigned>(std::strtoul(last.c_str(), nullptr, 10));
        last = c2 == std::string::npos ? "" : rest.substr(c2 + 1);
        rest = c2 == std::string::npos ? rest : rest.substr(0, c2);
      }
      f.file = rest;
      f.line = last == "?" ? 0 : static_cast<unsigned>(std::strtoul(last.c_str(), nullptr, 10));
      chain.push_back(f);
      i += 2;
    }
    // "?? at ??:0" alone means nothing is known.
    if (chain.size() == 1 && chain[0].name == "??" && chain[0].file == "??") chain.clear();
    out.push_back(chain);
  }
  return out;
}

// Every address inside the named function symbols (a prefix match on the
// raw symbol names, which for the fixtures all start with _ZN4demo).
inline std::vector<uint64_t> addresses_of(const Elf& e, const std::string& prefix) {
  std::vector<uint64_t> out;
  for (const Symbol& s : e.functions) {
    if (s.name.rfind(prefix, 0) != 0 && s.name != "main") continue;
    for (uint64_t a = s.addr; a < s.addr + s.size; ++a) out.push_back(a);
  }
  return out;
}

}  // namespace orva_test::dwarf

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
#include <regex>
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

inline const Symbol* symbol_at(const Elf& elf, uint64_t addr) {
  for (const Symbol& s : elf.functions)
    if (addr >= s.addr && addr < s.addr + s.size) return &s;
  return nullptr;
}

// The chain the resolver reports: the DWARF reader's frames, a frame
// without a function name named by the symbol table.
inline Chain ours(dw::Context& cx, uint64_t addr, const Elf* elf = nullptr) {
  Chain c;
  dw::find_frames(cx, addr, [&](const dw::Frame& f) {
    Frame o;
    if (f.name.is_some()) {
      o.name.assign(reinterpret_cast<const char*>(f.name->ptr), f.name->len);
    } else if (const Symbol* s = elf ? symbol_at(*elf, addr) : nullptr) {
      o.name = s->name;
    }
    if (f.file.is_some()) o.file.assign(reinterpret_cast<const char*>(f.file->ptr), f.file->len);
    o.line = f.line.value_or(0);
    o.column = f.column.value_or(0);
    c.push_back(o);
  });
  return c;
}

// The text inside `("…")` of an llvm-dwarfdump attribute line.
inline std::string dump_quoted(const std::string& line) {
  size_t b = line.find("(\""), e = line.rfind("\")");
  return b == std::string::npos || e == std::string::npos || e < b + 2
             ? std::string()
             : line.substr(b + 2, e - b - 2);
}

// A function's name as its debug information gives it, read with
// llvm-dwarfdump independently of the reader under test: a linkage name on
// the DIE at `die` or along its DW_AT_abstract_origin / DW_AT_specification chain, else
// the DW_AT_name (then `plain`). Empty when the DIEs cannot be read.
struct DebugName {
  std::string name;
  bool plain = false;
};

inline DebugName debug_name(const std::string& object, std::string die) {
  static const std::regex die_line(R"(^0x[0-9a-f]+:\s+DW_TAG_)");
  DebugName out;
  for (int hop = 0; hop < 8; ++hop) {
    std::istringstream in(run("llvm-dwarfdump --debug-info=" + die + " " + object).out);
    std::string line, next;
    bool inside = false;
    while (std::getline(in, line)) {
      if (std::regex_search(line, die_line)) {
        if (inside) break;
        inside = true;
        continue;
      }
      if (!inside) continue;
      if (line.find("DW_AT_linkage_name") != std::string::npos ||
          line.find("DW_AT_MIPS_linkage_name") != std::string::npos)
        return DebugName{dump_quoted(line), false};
      if (line.find("DW_AT_name") != std::string::npos && out.name.empty())
        out = DebugName{dump_quoted(line), true};
      if (line.find("DW_AT_abstract_origin") != std::string::npos ||
          line.find("DW_AT_specification") != std::string::npos) {
        size_t o = line.find("(0x");
        if (o != std::string::npos)
          next = line.substr(o + 1, line.find_first_of(" )", o + 1) - o - 1);
      }
    }
    if (next.empty()) return out;
    die = next;
  }
  return DebugName{};
}

// The DIEs of the outermost function (the subprogram) and of the innermost
// frame (the deepest inlined subroutine, else the subprogram) at `addr`.
inline std::pair<std::string, std::string> frame_dies(const std::string& object, uint64_t addr) {
  static const std::regex die_line(R"(^(0x[0-9a-f]+):\s+DW_TAG_(subprogram|inlined_subroutine))");
  char a[32];
  snprintf(a, sizeof a, "0x%llx", static_cast<unsigned long long>(addr));
  std::istringstream in(run("llvm-dwarfdump -p --lookup=" + std::string(a) + " " + object).out);
  std::string line, outer, inner;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, die_line)) continue;
    if (outer.empty() && m[2] == "subprogram") outer = m[1];
    inner = m[1];
  }
  return {outer, inner};
}

// The oracles name some frames by the symbol table instead of the debug
// information, which the resolver follows. addr2line does so for the
// innermost frame when its function has only a plain DW_AT_name;
// llvm-symbolizer 14 for the outermost frame whenever a symbol covers the
// address (a clone's "f.constprop.0", a ".cold" part, a static C++
// function's mangled name).
enum class Oracle { Addr2line, LlvmSymbolizer };

// Whether `got` differs from the oracle's `want` only in that known way:
// one frame, the one the oracle renames, where the oracle printed the name
// of the symbol covering `addr` and we the name llvm-dwarfdump reads from
// the debug information for that frame (for addr2line, a plain one). The
// other frames and the rest of that frame must be equal. `seen` caches the
// answers per symbol and name.
inline bool known_difference(const Chain& got, const Chain& want, const Elf& elf,
                             const std::string& object, uint64_t addr, Oracle oracle,
                             std::map<std::string, bool>& seen) {
  if (got.empty() || got.size() != want.size()) return false;
  const size_t k = oracle == Oracle::Addr2line ? 0 : got.size() - 1;
  for (size_t i = 0; i < got.size(); ++i)
    if (i != k && !(got[i] == want[i])) return false;
  Frame g = got[k];
  const Symbol* sym = symbol_at(elf, addr);
  if (!sym || want[k].name != sym->name || g.name == sym->name) return false;
  g.name = sym->name;
  if (!(g == want[k])) return false;
  // Innermost frames of one symbol with one name are one function; the
  // outermost frame of a symbol is its subprogram.
  const std::string key =
      std::to_string(sym->addr) + (k == 0 ? " inner " : " outer ") + got[k].name;
  auto it = seen.find(key);
  if (it == seen.end()) {
    auto [outer, inner] = frame_dies(object, oracle == Oracle::Addr2line ? addr : sym->addr);
    DebugName d = debug_name(object, oracle == Oracle::Addr2line ? inner : outer);
    bool ok =
        !d.name.empty() && d.name == got[k].name && (oracle == Oracle::LlvmSymbolizer || d.plain);
    it = seen.emplace(key, ok).first;
  }
  return it->second;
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

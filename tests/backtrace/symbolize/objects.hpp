// Building small objects for the resolver tests with the real toolchain, and
// reading what binutils says about them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace symbolize_test {

// Runs `script` with /bin/sh; the result carries status and output.
inline orva_test::ChildResult sh(const std::string& script, int timeout_ms = 120000) {
  orva_test::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", script};
  spec.timeout_ms = timeout_ms;
  return orva_test::run_child(spec);
}

inline bool have(const std::string& tool) {
  return sh("command -v " + tool + " >/dev/null 2>&1").exit_code == 0;
}

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/orva-symbolize-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { sh("rm -rf '" + path + "'"); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Editing test objects in place: the fields of a 64-bit little-endian ELF
// image at their standard offsets (<elf.h> is not used: its macros would
// collide with the resolver's own names).
inline constexpr uint32_t SECTION_SYMTAB = 2;
inline constexpr uint32_t SECTION_NO_BITS = 8;

template <typename T>
T field(const std::vector<uint8_t>& img, uint64_t at) {
  T v;
  std::memcpy(&v, img.data() + at, sizeof v);
  return v;
}
template <typename T>
void set_field(std::vector<uint8_t>& img, uint64_t at, T v) {
  std::memcpy(img.data() + at, &v, sizeof v);
}

struct SectionView {
  uint64_t header;  // offset of its section header
  std::string name;
  uint32_t type;
  uint64_t offset, size;
  uint32_t link;
};

inline std::vector<SectionView> sections_of(const std::vector<uint8_t>& img) {
  const uint64_t shoff = field<uint64_t>(img, 40);
  const uint16_t count = field<uint16_t>(img, 60), names_index = field<uint16_t>(img, 62);
  const uint64_t names = field<uint64_t>(img, shoff + 64 * names_index + 24);
  std::vector<SectionView> out;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t h = shoff + 64 * i;
    out.push_back(
        SectionView{h, reinterpret_cast<const char*>(img.data() + names + field<uint32_t>(img, h)),
                    field<uint32_t>(img, h + 4), field<uint64_t>(img, h + 24),
                    field<uint64_t>(img, h + 32), field<uint32_t>(img, h + 40)});
  }
  return out;
}

// Sets the type of the first section called `name`; false if there is none.
inline bool set_section_type(std::vector<uint8_t>& img, const std::string& name, uint32_t type) {
  for (const SectionView& s : sections_of(img)) {
    if (s.name != name) continue;
    set_field(img, s.header + 4, type);
    return true;
  }
  return false;
}

// Points the .symtab entry called `symbol` at offset `st_name` of its
// string table; false if there is no such entry.
inline bool set_symbol_name_offset(std::vector<uint8_t>& img, const std::string& symbol,
                                   uint32_t st_name) {
  const auto secs = sections_of(img);
  for (const SectionView& s : secs) {
    if (s.type != SECTION_SYMTAB) continue;
    const uint64_t strings = secs[s.link].offset;
    for (uint64_t e = s.offset; e + 24 <= s.offset + s.size; e += 24) {
      const char* name =
          reinterpret_cast<const char*>(img.data() + strings + field<uint32_t>(img, e));
      if (symbol != name) continue;
      set_field(img, e, st_name);
      return true;
    }
  }
  return false;
}

// The size of the string table of .symtab.
inline uint64_t symtab_strings_size(const std::vector<uint8_t>& img) {
  const auto secs = sections_of(img);
  for (const SectionView& s : secs)
    if (s.type == SECTION_SYMTAB) return secs[s.link].size;
  return 0;
}

struct NmSymbol {
  uint64_t address;
  uint64_t size;
  char type;
};

// Defined symbols with a size, by name, as `nm` lists them (.symtab, or
// .dynsym with `dynamic`).
inline std::map<std::string, NmSymbol> nm_symbols(const std::string& object, bool dynamic = false) {
  auto r = sh(std::string("nm -S --defined-only ") + (dynamic ? "-D " : "") + "'" + object + "'");
  std::map<std::string, NmSymbol> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string addr, size, type, name;
    if (!(l >> addr >> size >> type >> name)) continue;
    out[name] = NmSymbol{std::stoull(addr, nullptr, 16), std::stoull(size, nullptr, 16), type[0]};
  }
  return out;
}

}  // namespace symbolize_test

// Building small objects for the resolver tests with the real toolchain, and
// reading what binutils says about them.
#pragma once

#include <cstdlib>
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

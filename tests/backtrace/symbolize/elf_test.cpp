// The ELF side of resolution on objects built here: names from .symtab, from
// .dynsym alone after stripping, the inclusive symbol end, the formats that
// are refused, and damaged images that must only ever yield less.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <orva/backtrace/symbolize.hpp>

#include "backtrace/symbolize/objects.hpp"

namespace {

using orva::Bytes;
using orva::backtrace::symbolize::ObjectSymbolizer;
using orva::backtrace::symbolize::ResolvedFrame;
using orva::path::Path;
using namespace symbolize_test;

struct Found {
  std::string name;
  bool from_symbol_table;
  bool has_file;
};

std::vector<Found> lookup(ObjectSymbolizer* s, uint64_t addr) {
  std::vector<Found> out;
  s->resolve(addr, [&](const ResolvedFrame& f) {
    out.push_back(Found{f.name
                            ? std::string(reinterpret_cast<const char*>(f.name->ptr), f.name->len)
                            : std::string("<none>"),
                        f.from_symbol_table, f.file.is_some()});
  });
  return out;
}

std::string only_name(ObjectSymbolizer* s, uint64_t addr) {
  auto v = lookup(s, addr);
  if (v.empty()) return "<nothing>";
  if (v.size() != 1) return "<several>";
  return v[0].name;
}

ObjectSymbolizer* open(const std::string& p) {
  return ObjectSymbolizer::open(Path(orva::Str(p.data(), p.size())));
}

// Functions padded apart, so that the byte just past each one belongs to no
// other symbol, plus a data object.
const char* const PROGRAM = R"(
#define F __attribute__((noinline, aligned(64)))
int demo_table[16] = {1, 2, 3};
F int tour_alpha(int x) { return x * 3 + demo_table[x & 15]; }
F static int tour_hidden(int x) { return x ^ 0x5a5a; }
F int tour_beta(int x) { return tour_hidden(x) + tour_alpha(x - 1); }
int main(int argc, char** argv) { (void)argv; return tour_beta(argc); }
)";

TEST(SymbolizeElf, SymtabNamesMatchNmAndTheEndIsInclusive) {
  TempDir d;
  write_file(d / "prog.c", PROGRAM);
  auto b = sh("cd " + d.path + " && gcc -O1 -fno-inline -o prog prog.c");
  ASSERT_EQ(b.exit_code, 0) << b.err;
  auto syms = nm_symbols(d / "prog");
  ObjectSymbolizer* s = open(d / "prog");
  ASSERT_NE(s, nullptr);
  for (const char* name : {"tour_alpha", "tour_hidden", "tour_beta", "main", "demo_table"}) {
    ASSERT_TRUE(syms.count(name)) << name;
    const NmSymbol& sym = syms[name];
    ASSERT_GT(sym.size, 0u);
    EXPECT_EQ(only_name(s, sym.address), name);
    EXPECT_EQ(only_name(s, sym.address + sym.size / 2), name);
    auto v = lookup(s, sym.address + 1);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(v[0].from_symbol_table);
    EXPECT_FALSE(v[0].has_file);
  }
  // The byte just past a padded function still names it; the next does not.
  for (const char* name : {"tour_alpha", "tour_hidden"}) {
    const NmSymbol& sym = syms[name];
    EXPECT_EQ(only_name(s, sym.address + sym.size), name);
    EXPECT_EQ(only_name(s, sym.address + sym.size + 1), "<nothing>") << name;
  }
  EXPECT_EQ(only_name(s, 0), "<nothing>");
  ObjectSymbolizer::close(s);
}

TEST(SymbolizeElf, StrippedLibraryHasOnlyExportedNames) {
  TempDir d;
  write_file(d / "lib.c", PROGRAM);
  auto b = sh("cd " + d.path +
              " && gcc -O1 -fno-inline -shared -fPIC -o libdemo.so lib.c && cp libdemo.so full.so"
              " && strip --strip-all libdemo.so");
  ASSERT_EQ(b.exit_code, 0) << b.err;
  auto full = nm_symbols(d / "full.so");
  ASSERT_TRUE(nm_symbols(d / "libdemo.so").empty()) << "strip left a .symtab";
  ObjectSymbolizer* s = open(d / "libdemo.so");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(only_name(s, full["tour_alpha"].address + 4), "tour_alpha");
  EXPECT_EQ(only_name(s, full["tour_beta"].address + 4), "tour_beta");
  EXPECT_EQ(only_name(s, full["demo_table"].address + 4), "demo_table");
  // The static function is in no dynamic symbol; padding keeps the exported
  // one before it from reaching it.
  EXPECT_EQ(only_name(s, full["tour_hidden"].address + 4), "<nothing>");
  ObjectSymbolizer::close(s);
}

TEST(SymbolizeElf, OnlySixtyFourBitLittleEndianVersionOne) {
  TempDir d;
  write_file(d / "prog.c", PROGRAM);
  ASSERT_EQ(sh("cd " + d.path + " && gcc -O1 -o prog prog.c").exit_code, 0);
  const std::vector<uint8_t> good = read_file(d / "prog");
  {
    ObjectSymbolizer* s = ObjectSymbolizer::from_bytes(Bytes(good.data(), good.size()));
    ASSERT_NE(s, nullptr);
    ObjectSymbolizer::close(s);
  }
  struct Patch {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  const Patch patches[] = {
      {"magic", 1, 'F'},
      {"32-bit class", 4, 1},
      {"big-endian", 5, 2},
      {"ident version 0", 6, 0},
      {"section header size 40", 58, 40},
  };
  for (const Patch& p : patches) {
    std::vector<uint8_t> bad = good;
    bad[p.offset] = p.value;
    EXPECT_EQ(ObjectSymbolizer::from_bytes(Bytes(bad.data(), bad.size())), nullptr) << p.what;
  }
  EXPECT_EQ(ObjectSymbolizer::from_bytes(Bytes(good.data(), 63)), nullptr);
  EXPECT_EQ(open(d / "missing"), nullptr);
  write_file(d / "empty", "");
  EXPECT_EQ(open(d / "empty"), nullptr);
  write_file(d / "text", "#!/bin/sh\necho tour\n");
  EXPECT_EQ(open(d / "text"), nullptr);
}

TEST(SymbolizeElf, TruncatedAndFlippedImagesOnlyYieldLess) {
  TempDir d;
  write_file(d / "prog.c", PROGRAM);
  ASSERT_EQ(sh("cd " + d.path + " && gcc -O1 -g -o prog prog.c").exit_code, 0);
  const std::vector<uint8_t> good = read_file(d / "prog");
  auto syms = nm_symbols(d / "prog");
  const uint64_t probes[] = {syms["tour_alpha"].address + 3, syms["main"].address, 0, ~0ull};
  auto exercise = [&](const std::vector<uint8_t>& img) {
    ObjectSymbolizer* s = ObjectSymbolizer::from_bytes(Bytes(img.data(), img.size()));
    if (!s) return;
    for (uint64_t a : probes) lookup(s, a);
    ObjectSymbolizer::close(s);
  };
  // Every cut through the headers, a spread of cuts through the rest. Each
  // image gets a buffer of exactly its size, so ASan sees any overread.
  for (size_t n = 0; n < good.size(); n += (n < 4096 ? 7 : good.size() / 211)) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    cut.shrink_to_fit();
    exercise(cut);
  }
  // Flips concentrated on the ELF header and the section header table.
  uint64_t shoff;
  std::memcpy(&shoff, good.data() + 40, 8);
  uint64_t x = 4242;
  for (int k = 0; k < 3000; ++k) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    std::vector<uint8_t> img = good;
    size_t at;
    switch (k % 3) {
      case 0:
        at = (x >> 20) % 64;
        break;
      case 1:
        at = shoff + (x >> 20) % (good.size() - shoff);
        break;
      default:
        at = (x >> 20) % good.size();
    }
    img[at] ^= static_cast<uint8_t>(1u << ((x >> 8) % 8));
    if (k % 5 == 0) img[(at + 1) % img.size()] = static_cast<uint8_t>(x >> 40);
    exercise(img);
  }
}

}  // namespace

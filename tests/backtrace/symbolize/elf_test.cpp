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

// The covering symbol is found first, its name read afterwards: an empty
// name is still a name, one outside the string table leaves the address
// unnamed.
TEST(SymbolizeElf, SymbolNamesComeFromTheStringTable) {
  TempDir d;
  write_file(d / "prog.c", PROGRAM);
  ASSERT_EQ(sh("cd " + d.path + " && gcc -O1 -fno-inline -o prog prog.c").exit_code, 0);
  auto syms = nm_symbols(d / "prog");
  std::vector<uint8_t> img = read_file(d / "prog");
  ASSERT_TRUE(set_symbol_name_offset(img, "tour_alpha", 0));  // the table's leading NUL
  const uint64_t past = symtab_strings_size(img);
  ASSERT_GT(past, 0u);
  ASSERT_TRUE(set_symbol_name_offset(img, "tour_beta", static_cast<uint32_t>(past)));
  ObjectSymbolizer* s = ObjectSymbolizer::from_bytes(Bytes(img.data(), img.size()));
  ASSERT_NE(s, nullptr);
  auto alpha = lookup(s, syms["tour_alpha"].address + 1);
  ASSERT_EQ(alpha.size(), 1u);
  EXPECT_EQ(alpha[0].name, "");
  EXPECT_TRUE(alpha[0].from_symbol_table);
  EXPECT_EQ(only_name(s, syms["tour_beta"].address + 1), "<nothing>");
  EXPECT_EQ(only_name(s, syms["tour_hidden"].address + 1), "tour_hidden");
  ObjectSymbolizer::close(s);
}

// The debug information names the frames it knows; the symbol table names
// only a frame that it leaves nameless. So a compiler clone keeps the name
// of the function it was cloned from, and code with lines but no function
// entry (hand-written assembly) gets its symbol's name.
TEST(SymbolizeElf, SymbolTableNamesOnlyNamelessFrames) {
  TempDir d;
  write_file(d / "probe.s",
             "\t.text\n"
             "\t.globl demo_asm_probe\n"
             "\t.type demo_asm_probe, @function\n"
             "demo_asm_probe:\n"
             "\tnop\n"
             "\tmovl %edi, %eax\n"  // line 6
             "\tret\n"
             "\t.size demo_asm_probe, .-demo_asm_probe\n"
             "\t.section .note.GNU-stack,\"\",@progbits\n");
  // A static function called with a constant argument: GCC clones it as
  // tour_spin.constprop.0, whose debug information says "tour_spin".
  write_file(d / "main.c",
             "volatile int demo_sink;\n"
             "int demo_asm_probe(int);\n"
             "static __attribute__((noinline)) int tour_spin(int n, int k) {\n"
             "  for (int i = 0; i < n; ++i) demo_sink += i * k;\n"
             "  return demo_sink;\n"
             "}\n"
             "int main(int argc, char** argv) {\n"
             "  (void)argv;\n"
             "  return tour_spin(argc + 5, 3) + tour_spin(argc, 3) + demo_asm_probe(argc);\n"
             "}\n");
  auto b = sh("cd " + d.path + " && gcc -O2 -g -o prog main.c probe.s");
  ASSERT_EQ(b.exit_code, 0) << b.err;
  auto syms = nm_symbols(d / "prog");
  ASSERT_TRUE(syms.count("tour_spin.constprop.0")) << "GCC made no clone";
  ObjectSymbolizer* s = open(d / "prog");
  ASSERT_NE(s, nullptr);

  std::vector<ResolvedFrame> frames;
  std::vector<std::string> names, files;
  auto at = [&](uint64_t addr) {
    names.clear();
    files.clear();
    frames.clear();
    s->resolve(addr, [&](const ResolvedFrame& f) {
      frames.push_back(f);
      names.push_back(f.name ? std::string(reinterpret_cast<const char*>(f.name->ptr), f.name->len)
                             : "<none>");
      files.push_back(f.file ? std::string(reinterpret_cast<const char*>(f.file->ptr), f.file->len)
                             : "<none>");
    });
  };
  at(syms["tour_spin.constprop.0"].address + 2);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "tour_spin");
  EXPECT_FALSE(frames.back().from_symbol_table);
  EXPECT_EQ(files.back(), d / "main.c");

  at(syms["demo_asm_probe"].address + 1);  // the movl
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "demo_asm_probe");
  EXPECT_FALSE(frames[0].from_symbol_table);
  EXPECT_EQ(files[0], d / "probe.s");
  EXPECT_EQ(frames[0].line, orva::Option<orva::u32>(6u));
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

// The DWARF reader against addr2line and llvm-symbolizer on fixture
// programs built here with gcc and clang.
#include "hosted/backtrace/symbolize/dwarf/context.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "backtrace/symbolize/dwarf/oracle.hpp"

namespace {

using namespace orva_test::dwarf;

struct Build {
  std::string compiler;
  std::string flags;
  // binutils 2.40 drops the inlined chains of clang's DWARF 5 (range lists
  // by index), so addr2line is an oracle only for the other builds.
  bool addr2line;
  // With -gsplit-dwarf: the tool that packs the .dwo files ("llvm-dwp" or
  // "dwp"), after which the .dwo files are removed; or "loose", which keeps
  // the .dwo files for the context's loader to find.
  std::string packer = "";
};

std::string compile(const Build& b, const std::string& flags, const std::string& dir,
                    const std::string& out) {
  std::string fx = fixture_dir();
  Command c = run("cd " + dir + " && timeout 120 " + b.compiler + " " + flags + " -I" + fx + " " +
                  fx + "/main.cpp " + fx + "/second.cpp -o " + out);
  if (c.status != 0) {
    ADD_FAILURE() << "build failed: " << c.out;
    return "";
  }
  return out;
}

std::string without(std::string flags, const std::string& flag) {
  size_t at = flags.find(flag);
  if (at != std::string::npos) flags.erase(at, flag.size());
  return flags;
}

// Builds the fixture (and packs it when split). For a split build the
// oracles read an unsplit twin built with the same flags otherwise, whose
// code is checked to be byte for byte the same: the oracles' own readings of
// packages disagree with the standard (llvm-symbolizer 14 and 16 ignore the
// skeleton's base address in split range lists).
bool build_fixture(const Build& b, const std::string& dir, std::string& prog,
                   std::string& oracle_prog) {
  prog = compile(b, b.flags, dir, dir + "/fixture");
  if (prog.empty()) return false;
  oracle_prog = prog;
  if (b.packer.empty()) return true;
  if (b.packer != "loose") {
    Command c = run("cd " + dir + " && timeout 60 " + b.packer + " -e " + prog + " -o " + prog +
                    ".dwp && rm -f " + dir + "/*.dwo");
    if (c.status != 0) {
      ADD_FAILURE() << b.packer << " failed: " << c.out;
      return false;
    }
  }
  oracle_prog = compile(b, without(b.flags, "-gsplit-dwarf"), dir, dir + "/twin");
  if (oracle_prog.empty()) return false;
  Elf a = read_elf(prog), t = read_elf(oracle_prog);
  orva::Bytes x = a.section(".text"), y = t.section(".text");
  if (x.len == 0 || x.len != y.len || memcmp(x.ptr, y.ptr, x.len) != 0) {
    ADD_FAILURE() << "the unsplit twin has different code";
    return false;
  }
  return true;
}

struct Mismatch {
  size_t count = 0;
  std::string first;
  void add(uint64_t addr, const Chain& got, const Chain& want) {
    if (count++ >= 5) return;
    char a[32];
    snprintf(a, sizeof a, "0x%llx", static_cast<unsigned long long>(addr));
    first += std::string(a) + "\n ours:\n" + show(got) + " oracle:\n" + show(want);
  }
};

// .dwo files found by the context's loader, kept alive beside it.
struct DwoFiles {
  std::deque<Elf> elfs;
  std::deque<dw::Sections> sections;
  int calls = 0;
};

const dw::Sections* load_dwo(void* data, orva::Bytes dir, orva::Bytes name, uint64_t) {
  auto* files = static_cast<DwoFiles*>(data);
  ++files->calls;
  std::string n(reinterpret_cast<const char*>(name.ptr), name.len);
  std::string path = !n.empty() && n[0] == '/'
                         ? n
                         : std::string(reinterpret_cast<const char*>(dir.ptr), dir.len) + "/" + n;
  files->elfs.push_back(read_elf(path));
  if (!files->elfs.back().ok) return nullptr;
  files->sections.push_back(debug_sections(files->elfs.back(), ".dwo"));
  return &files->sections.back();
}

class OracleTest : public ::testing::TestWithParam<Build> {};

// Both oracles are matched on every frame of every address: names, files
// and lines, and columns against llvm-symbolizer (addr2line prints none).
// The only differences allowed are the renamings of known_difference.
TEST_P(OracleTest, EveryAddressMatchesLlvmSymbolizerAndAddr2line) {
  if (!have_tool("addr2line") || !have_tool("llvm-symbolizer")) GTEST_SKIP() << "oracles missing";
  if (!GetParam().packer.empty() && GetParam().packer != "loose" && !have_tool(GetParam().packer))
    GTEST_SKIP() << GetParam().packer << " missing";
  std::string dir = scratch_dir("oracle");
  std::string prog, oracle_prog;
  ASSERT_TRUE(build_fixture(GetParam(), dir, prog, oracle_prog));
  Elf elf = read_elf(prog);
  ASSERT_TRUE(elf.ok);
  std::vector<uint64_t> addrs = addresses_of(elf, "_ZN4demo");
  ASSERT_GT(addrs.size(), 100u);
  dw::Sections s = debug_sections(elf);
  Elf dwp;
  dw::PackageSections pkg{};
  bool packed = !GetParam().packer.empty() && GetParam().packer != "loose";
  if (packed) {
    dwp = read_elf(prog + ".dwp");
    ASSERT_TRUE(dwp.ok);
    pkg = package_sections(dwp);
    ASSERT_GT(pkg.cu_index.len, 0u);
  }
  dw::Context* cx = dw::new_context(s, nullptr, packed ? &pkg : nullptr);
  ASSERT_NE(cx, nullptr);
  DwoFiles dwo;
  if (GetParam().packer == "loose") dw::set_dwo_loader(*cx, load_dwo, &dwo);

  std::vector<Chain> llvm = oracle("llvm-symbolizer", oracle_prog, addrs, dir);
  ASSERT_EQ(llvm.size(), addrs.size());
  Elf oracle_elf = read_elf(oracle_prog);
  std::map<std::string, bool> renamed;
  Mismatch m;
  size_t inlined = 0;
  for (size_t i = 0; i < addrs.size(); ++i) {
    Chain got = ours(*cx, addrs[i], &elf);
    inlined += got.size() > 1;
    if (got != llvm[i] && !known_difference(got, llvm[i], elf, oracle_prog, addrs[i],
                                            Oracle::LlvmSymbolizer, renamed))
      m.add(addrs[i], got, llvm[i]);
  }
  EXPECT_EQ(m.count, 0u) << "against llvm-symbolizer:\n" << m.first;
  // The fixture is built to inline: most addresses have a chain.
  EXPECT_GT(inlined, addrs.size() / 4);

  if (GetParam().addr2line) {
    std::vector<Chain> gnu = oracle("addr2line", oracle_prog, addrs, dir);
    ASSERT_EQ(gnu.size(), addrs.size());
    Mismatch g;
    for (size_t i = 0; i < addrs.size(); ++i) {
      Chain got = ours(*cx, addrs[i], &elf);
      for (Frame& f : got) f.column = 0;
      if (got != gnu[i] &&
          !known_difference(got, gnu[i], elf, oracle_prog, addrs[i], Oracle::Addr2line, renamed))
        g.add(addrs[i], got, gnu[i]);
    }
    EXPECT_EQ(g.count, 0u) << "against addr2line:\n" << g.first;
  }
  // Each split unit's file is asked for once: the fixture has two units.
  if (GetParam().packer == "loose") {
    EXPECT_EQ(dwo.calls, 2);
  }
  dw::drop_context(cx);
  run("rm -rf " + dir);
}

const Build BUILDS[] = {
    {"g++", "-O2 -g -gdwarf-5", true},
    {"g++", "-O2 -g -gdwarf-4", true},
    {"clang++", "-std=c++20 -O2 -g -gdwarf-5", false},
    {"clang++", "-std=c++20 -O2 -g -gdwarf-4", true},
    // No packer here handles gcc's DWARF 5 split units (llvm-dwp 14 and 16
    // spin, dwp crashes), so gcc's split builds are DWARF 4 ones.
    {"g++", "-O2 -g -gdwarf-4 -gsplit-dwarf", true, "dwp"},
    {"g++", "-O2 -g -gdwarf-4 -gsplit-dwarf", true, "llvm-dwp"},
    {"clang++", "-std=c++20 -O2 -g -gdwarf-5 -gsplit-dwarf", false, "llvm-dwp"},
    {"clang++", "-std=c++20 -O2 -g -gdwarf-4 -gsplit-dwarf", true, "llvm-dwp"},
    {"g++", "-O2 -g -gdwarf-5 -gsplit-dwarf", true, "loose"},
    {"g++", "-O2 -g -gdwarf-4 -gsplit-dwarf", true, "loose"},
    {"clang++", "-std=c++20 -O2 -g -gdwarf-5 -gsplit-dwarf", false, "loose"},
    {"clang++", "-std=c++20 -O2 -g -gdwarf-4 -gsplit-dwarf", true, "loose"},
};

std::string build_name(const ::testing::TestParamInfo<Build>& info) {
  std::string n = info.param.compiler == "g++" ? "Gcc" : "Clang";
  n += info.param.flags.find("dwarf-5") != std::string::npos ? "Dwarf5" : "Dwarf4";
  if (info.param.packer == "llvm-dwp") n += "LlvmDwp";
  if (info.param.packer == "dwp") n += "GnuDwp";
  if (info.param.packer == "loose") n += "DwoFiles";
  return n;
}

INSTANTIATE_TEST_SUITE_P(Compilers, OracleTest, ::testing::ValuesIn(BUILDS), build_name);

}  // namespace

namespace {

using namespace orva_test::dwarf;

struct DwzCase {
  const char* name;
  const char* dwarf;  // compiler flag
  const char* mode;   // "multi" (a supplementary file), "multi5" (its DWARF 5 form), "single"
};

class DwzTest : public ::testing::TestWithParam<DwzCase> {};

// dwz moves shared DIEs into partial units (in the file, reached through
// DW_FORM_ref_addr) or into a supplementary file (DW_FORM_GNU_ref_alt and
// GNU_strp_alt, or ref_sup4 and strp_sup with -5). The code is untouched, so
// the oracle reads the file as it was before dwz.
TEST_P(DwzTest, CompressedDebugInfoAnswersAsTheOriginal) {
  if (!have_tool("dwz") || !have_tool("llvm-symbolizer")) GTEST_SKIP() << "dwz or oracle missing";
  const DwzCase& c = GetParam();
  std::string dir = scratch_dir("dwz");
  std::string fx = fixture_dir();
  std::string src = " -I" + fx + " " + fx + "/main.cpp " + fx + "/second.cpp";
  ASSERT_EQ(run("cd " + dir + " && g++ -O2 -g " + c.dwarf + src + " -o a && g++ -O1 -g " + c.dwarf +
                src + " -o b && cp a a.orig")
                .status,
            0);
  std::string mode = c.mode;
  std::string cmd = mode == "single" ? "dwz a"
                                     : std::string("dwz ") + (mode == "multi5" ? "-5 " : "") +
                                           "-m sup.debug -M " + dir + "/sup.debug a b";
  Command d = run("cd " + dir + " && timeout 60 " + cmd);
  ASSERT_EQ(d.status, 0) << d.out;

  Elf elf = read_elf(dir + "/a"), orig = read_elf(dir + "/a.orig");
  ASSERT_TRUE(elf.ok && orig.ok);
  Elf sup;
  dw::Sections sup_sections{};
  if (mode != "single") {
    sup = read_elf(dir + "/sup.debug");
    ASSERT_TRUE(sup.ok);
    sup_sections = debug_sections(sup);
  }
  // The compressed file must really use what this test is about.
  Command forms = run("llvm-dwarfdump -v --debug-info " + dir + "/a");
  if (mode == "single") {
    EXPECT_NE(forms.out.find("DW_TAG_imported_unit"), std::string::npos);
  } else if (mode == "multi") {
    EXPECT_NE(forms.out.find("DW_FORM_GNU_ref_alt"), std::string::npos);
    EXPECT_NE(forms.out.find("DW_FORM_GNU_strp_alt"), std::string::npos);
  } else {
    EXPECT_NE(forms.out.find("DW_FORM_ref_sup4"), std::string::npos);
    EXPECT_NE(forms.out.find("DW_FORM_strp_sup"), std::string::npos);
  }

  dw::Sections s = debug_sections(elf);
  dw::Context* cx = dw::new_context(s, mode == "single" ? nullptr : &sup_sections, nullptr);
  ASSERT_NE(cx, nullptr);
  std::vector<uint64_t> addrs = addresses_of(orig, "_ZN4demo");
  std::vector<Chain> want = oracle("llvm-symbolizer", dir + "/a.orig", addrs, dir);
  ASSERT_EQ(want.size(), addrs.size());
  std::map<std::string, bool> renamed;
  size_t bad = 0, inlined = 0;
  std::string first;
  for (size_t i = 0; i < addrs.size(); ++i) {
    Chain got = ours(*cx, addrs[i], &orig);
    inlined += got.size() > 1;
    if (got == want[i] || known_difference(got, want[i], orig, dir + "/a.orig", addrs[i],
                                           Oracle::LlvmSymbolizer, renamed))
      continue;
    if (bad++ < 3) first += show(got) + " vs\n" + show(want[i]);
  }
  EXPECT_EQ(bad, 0u) << first;
  EXPECT_GT(inlined, addrs.size() / 4);
  dw::drop_context(cx);
  run("rm -rf " + dir);
}

INSTANTIATE_TEST_SUITE_P(Dwz, DwzTest,
                         ::testing::Values(DwzCase{"Dwarf5Supplementary", "-gdwarf-5", "multi"},
                                           DwzCase{"Dwarf4Supplementary", "-gdwarf-4", "multi"},
                                           DwzCase{"Dwarf5SupSection", "-gdwarf-5", "multi5"},
                                           DwzCase{"Dwarf5PartialUnits", "-gdwarf-5", "single"},
                                           DwzCase{"Dwarf4PartialUnits", "-gdwarf-4", "single"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

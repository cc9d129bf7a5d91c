// The DWARF reader against addr2line and llvm-symbolizer on fixture
// programs built here with gcc and clang.
#include "hosted/backtrace/symbolize/dwarf/context.hpp"

#include <gtest/gtest.h>

#include "backtrace/symbolize/dwarf/oracle.hpp"

namespace {

using namespace orva_test::dwarf;

struct Build {
  std::string compiler;
  std::string flags;
  // binutils 2.40 drops the inlined chains of clang's DWARF 5 (range lists
  // by index), so addr2line is an oracle only for the other builds.
  bool addr2line;
};

std::string build_fixture(const Build& b, const std::string& dir) {
  std::string out = dir + "/fixture";
  std::string fx = fixture_dir();
  Command c = run(b.compiler + " " + b.flags + " -I" + fx + " " + fx + "/main.cpp " + fx +
                  "/second.cpp -o " + out);
  if (c.status != 0) {
    ADD_FAILURE() << "build failed: " << c.out;
    return "";
  }
  return out;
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

class OracleTest : public ::testing::TestWithParam<Build> {};

// llvm-symbolizer is matched exactly: names, files, lines and columns of
// every frame of every address. addr2line prints no columns and, for a frame
// whose function has only a DW_AT_name, sometimes the symbol table's name
// instead, so against it the chain shape, files and lines must match, and
// names wherever it printed a name from the debug information.
TEST_P(OracleTest, EveryAddressMatchesLlvmSymbolizerAndAddr2line) {
  if (!have_tool("addr2line") || !have_tool("llvm-symbolizer")) GTEST_SKIP() << "oracles missing";
  std::string dir = scratch_dir("oracle");
  std::string prog = build_fixture(GetParam(), dir);
  ASSERT_FALSE(prog.empty());
  Elf elf = read_elf(prog);
  ASSERT_TRUE(elf.ok);
  std::vector<uint64_t> addrs = addresses_of(elf, "_ZN4demo");
  ASSERT_GT(addrs.size(), 100u);
  dw::Sections s = debug_sections(elf);
  dw::Context* cx = dw::new_context(s, nullptr, nullptr);
  ASSERT_NE(cx, nullptr);

  std::vector<Chain> llvm = oracle("llvm-symbolizer", prog, addrs, dir);
  ASSERT_EQ(llvm.size(), addrs.size());
  Mismatch m;
  size_t inlined = 0;
  for (size_t i = 0; i < addrs.size(); ++i) {
    Chain got = ours(*cx, addrs[i], &elf, OuterName::Always);
    inlined += got.size() > 1;
    if (got != llvm[i]) m.add(addrs[i], got, llvm[i]);
  }
  EXPECT_EQ(m.count, 0u) << "against llvm-symbolizer:\n" << m.first;
  // The fixture is built to inline: most addresses have a chain.
  EXPECT_GT(inlined, addrs.size() / 4);

  if (GetParam().addr2line) {
    std::vector<Chain> gnu = oracle("addr2line", prog, addrs, dir);
    ASSERT_EQ(gnu.size(), addrs.size());
    Mismatch g;
    for (size_t i = 0; i < addrs.size(); ++i) {
      Chain got = ours(*cx, addrs[i], &elf, OuterName::WhenPlain);
      Chain want = gnu[i];
      const Symbol* sym = symbol_at(elf, addrs[i]);
      bool same = got.size() == want.size();
      for (size_t k = 0; same && k < got.size(); ++k) {
        got[k].column = 0;
        if (sym && want[k].name == sym->name) want[k].name = got[k].name;
        same = got[k] == want[k];
      }
      if (!same) g.add(addrs[i], got, gnu[i]);
    }
    EXPECT_EQ(g.count, 0u) << "against addr2line:\n" << g.first;
  }
  dw::drop_context(cx);
  run("rm -rf " + dir);
}

INSTANTIATE_TEST_SUITE_P(Compilers, OracleTest,
                         ::testing::Values(Build{"g++", "-O2 -g -gdwarf-5", true},
                                           Build{"g++", "-O2 -g -gdwarf-4", true},
                                           Build{"clang++", "-std=c++20 -O2 -g -gdwarf-5", false},
                                           Build{"clang++", "-std=c++20 -O2 -g -gdwarf-4", true}),
                         [](const auto& info) {
                           std::string n = info.param.compiler == "g++" ? "Gcc" : "Clang";
                           return n + (info.param.flags.find("dwarf-5") != std::string::npos
                                           ? "Dwarf5"
                                           : "Dwarf4");
                         });

}  // namespace

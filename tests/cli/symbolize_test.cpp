// orva-symbolize against addr2line and llvm-symbolizer on a program built
// here in every shape its debug information comes in: DWARF 5 and 4, split
// units in a package made by dwp or llvm-dwp, sections compressed in the
// section-flag and the ".zdebug_" form, and separate debug files found by
// debug link and by build id. Every byte of the program's own functions is
// looked up; function names, files, lines, columns and inlined chains must
// agree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "backtrace/symbolize/dwarf/oracle.hpp"
#include "backtrace/symbolize/objects.hpp"

namespace {

using namespace symbolize_test;
namespace dwarf = orva_test::dwarf;

const std::string TOOL = ORVA_BUILD_DIR "/orva-symbolize";
const std::string FIXTURES = ORVA_SOURCE_DIR "/tests/cli/fixtures";

struct Frame {
  std::string function, file;
  unsigned line = 0, column = 0;
  bool operator==(const Frame& o) const {
    return function == o.function && file == o.file && line == o.line && column == o.column;
  }
};
using Chain = std::vector<Frame>;

std::string show(const Chain& c) {
  std::string s;
  for (const Frame& f : c)
    s += f.function + " @ " + f.file + ":" + std::to_string(f.line) + ":" +
         std::to_string(f.column) + "; ";
  return s;
}

dwarf::Chain as_oracle_chain(const Chain& c) {
  dwarf::Chain out;
  for (const Frame& f : c) {
    dwarf::Frame o;
    o.name = f.function;
    o.file = f.file;
    o.line = f.line;
    o.column = f.column;
    out.push_back(o);
  }
  return out;
}

std::string hex(uint64_t a) {
  char b[32];
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(a));
  return b;
}

// Every byte address of the fixture's own functions (not the C runtime's).
std::vector<uint64_t> fixture_addresses(const std::string& object) {
  std::vector<uint64_t> out;
  for (const auto& [name, s] : nm_symbols(object)) {
    if ((s.type != 't' && s.type != 'T') || s.size == 0) continue;
    if (name.rfind("tour_", 0) != 0 && name.rfind("demo_", 0) != 0 && name != "main") continue;
    for (uint64_t a = s.address; a < s.address + s.size; ++a) out.push_back(a);
  }
  return out;
}

std::string address_lines(const std::vector<uint64_t>& addrs) {
  std::string s;
  for (uint64_t a : addrs) s += hex(a) + "\n";
  return s;
}

orva_test::ChildResult run_with_input(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::string& input) {
  orva_test::ChildSpec spec;
  spec.program = program;
  spec.args = args;
  spec.stdin_data = input;
  spec.timeout_ms = 120000;
  return orva_test::run_child(spec);
}

// Our --json lines, one per address.
std::vector<Chain> parse_ours(const std::string& out) {
  static const std::regex frame(
      R"re(\{"function": (null|"([^"]*)"), "file": (null|"([^"]*)"), "line": (null|(\d+)), "column": (null|(\d+))\})re");
  std::vector<Chain> chains;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    Chain c;
    for (std::sregex_iterator it(line.begin(), line.end(), frame), end; it != end; ++it) {
      const std::smatch& m = *it;
      Frame f;
      f.function = m[1] == "null" ? "??" : m[2].str();
      f.file = m[3] == "null" ? "??" : m[4].str();
      f.line = m[5] == "null" ? 0 : std::stoul(m[6]);
      f.column = m[7] == "null" ? 0 : std::stoul(m[8]);
      c.push_back(f);
    }
    chains.push_back(c);
  }
  return chains;
}

// "file:line:column" (llvm-symbolizer) or "file:line" and an optional
// " (discriminator N)" (addr2line).
Frame location(const std::string& fn, std::string loc, bool with_column) {
  Frame f;
  f.function = fn;
  auto d = loc.find(" (discriminator");
  if (d != std::string::npos) loc.resize(d);
  if (with_column) {
    auto c = loc.rfind(':');
    f.column = std::stoul(loc.substr(c + 1));
    loc.resize(c);
  }
  auto l = loc.rfind(':');
  const std::string line = loc.substr(l + 1);
  f.line = line == "?" ? 0 : std::stoul(line);
  f.file = loc.substr(0, l);
  return f;
}

// llvm-symbolizer: per address a block of function/location line pairs and a
// blank line.
std::vector<Chain> llvm_symbolizer(const std::string& object, const std::string& input) {
  auto r = run_with_input("/usr/bin/llvm-symbolizer",
                          {"--obj=" + object, "--functions=linkage", "--inlining"}, input);
  std::vector<Chain> chains;
  std::istringstream in(r.out);
  std::string fn, loc;
  Chain c;
  while (std::getline(in, fn)) {
    if (fn.empty()) {
      chains.push_back(c);
      c.clear();
      continue;
    }
    std::getline(in, loc);
    Frame f = location(fn, loc, true);
    if (f.function == "??" && f.file == "??") continue;  // nothing known: no frames
    c.push_back(f);
  }
  return chains;
}

// addr2line -a -f -i: an address line, then function/location pairs.
std::vector<Chain> addr2line(const std::string& object, const std::string& input) {
  auto r = run_with_input("/usr/bin/addr2line", {"-a", "-f", "-i", "-e", object}, input);
  std::vector<Chain> chains;
  std::istringstream in(r.out);
  std::string fn, loc;
  while (std::getline(in, fn)) {
    if (fn.rfind("0x", 0) == 0) {
      chains.emplace_back();
      continue;
    }
    std::getline(in, loc);
    Frame f = location(fn, loc, false);
    if (f.function == "??" && f.file == "??") continue;
    chains.back().push_back(f);
  }
  return chains;
}

// Runs orva-symbolize on `object` (optionally inside `wrap`, a shell prefix)
// for every fixture address of `reference` and compares with the oracles'
// answers for `reference`.
void expect_agreement(const std::string& what, const std::string& object,
                      const std::string& reference, bool use_addr2line,
                      const std::string& wrap = "") {
  const auto addrs = fixture_addresses(reference);
  ASSERT_GT(addrs.size(), 100u) << what;
  const std::string input = address_lines(addrs);
  orva_test::ChildResult ours;
  if (wrap.empty()) {
    ours = run_with_input(TOOL, {"--json", "-e", object}, input);
  } else {
    ours = run_with_input("/bin/sh", {"-c", wrap + " '" + TOOL + "' --json -e '" + object + "'"},
                          input);
  }
  ASSERT_EQ(ours.exit_code, 0) << what << ": " << ours.err;
  const auto mine = parse_ours(ours.out);
  ASSERT_EQ(mine.size(), addrs.size()) << what;

  // The oracles' renamings of frames after the symbol table are the one
  // difference allowed (see known_difference).
  const dwarf::Elf elf = dwarf::read_elf(reference);
  ASSERT_TRUE(elf.ok) << what;
  std::map<std::string, bool> renamed;
  auto renaming = [&](size_t i, const Chain& got, const Chain& want, dwarf::Oracle oracle) {
    return dwarf::known_difference(as_oracle_chain(got), as_oracle_chain(want), elf, reference,
                                   addrs[i], oracle, renamed);
  };

  const auto llvm = llvm_symbolizer(reference, input);
  ASSERT_EQ(llvm.size(), addrs.size()) << what;
  size_t differ = 0, inlined = 0;
  for (size_t i = 0; i < addrs.size(); ++i) {
    if (mine[i].size() > 1) ++inlined;
    if (mine[i] == llvm[i] || renaming(i, mine[i], llvm[i], dwarf::Oracle::LlvmSymbolizer))
      continue;
    if (++differ <= 5)
      ADD_FAILURE() << what << " at " << hex(addrs[i]) << "\n  ours: " << show(mine[i])
                    << "\n  llvm-symbolizer: " << show(llvm[i]);
  }
  EXPECT_EQ(differ, 0u) << what << ": differs from llvm-symbolizer";
  // The fixture is built so that many addresses lie in inlined code.
  EXPECT_GT(inlined, addrs.size() / 5) << what;

  if (!use_addr2line) return;
  const auto binutils = addr2line(reference, input);
  ASSERT_EQ(binutils.size(), addrs.size()) << what;
  differ = 0;
  for (size_t i = 0; i < addrs.size(); ++i) {
    const Chain& a = binutils[i];
    Chain b = mine[i];
    for (Frame& f : b) f.column = 0;  // addr2line prints no columns
    if (a == b || renaming(i, b, a, dwarf::Oracle::Addr2line)) continue;
    if (++differ <= 5)
      ADD_FAILURE() << what << " at " << hex(addrs[i]) << "\n  ours: " << show(b)
                    << "\n  addr2line: " << show(a);
  }
  EXPECT_EQ(differ, 0u) << what << ": differs from addr2line";
}

class SymbolizeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* t : {"gcc", "llvm-symbolizer", "addr2line", "objcopy", "strip"})
      if (!have(t)) GTEST_SKIP() << t << " is not installed";
    sh("cp " + FIXTURES + "/tour.c " + FIXTURES + "/worker.c " + FIXTURES + "/tour.h " + d.path);
  }
  // Builds the fixture as `out` with `flags`, in the temporary directory.
  void build(const std::string& out, const std::string& flags) {
    auto r = sh("cd " + d.path + " && gcc -O2 -g " + flags + " -o " + out + " tour.c worker.c");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  std::string at(const std::string& name) const { return d / name; }
  TempDir d;
};

TEST_F(SymbolizeTool, Dwarf5AndDwarf4) {
  build("p5", "-gdwarf-5");
  expect_agreement("DWARF 5", at("p5"), at("p5"), true);
  build("p4", "-gdwarf-4");
  expect_agreement("DWARF 4", at("p4"), at("p4"), true);
}

TEST_F(SymbolizeTool, SplitUnitsInAPackage) {
  if (!have("dwp")) GTEST_SKIP() << "dwp is not installed";
  // The answers for a split build are those for its unsplit twin: the same
  // compiler and flags without -gsplit-dwarf give the same code (checked),
  // and the oracles read the twin's plain DWARF. (llvm-symbolizer 14 itself
  // misreads range lists of DWARF 5 packages.) The .dwo files are removed,
  // so only the package can answer.
  auto twin = [&](const std::string& cc, const std::string& split, const std::string& plain,
                  const std::string& flags) {
    auto r = sh("cd " + d.path + " && " + cc + " -O2 -g " + flags + " -o " + plain +
                " tour.c worker.c && " + cc + " -O2 -g -gsplit-dwarf " + flags + " -o " + split +
                " tour.c worker.c && objcopy -O binary --only-section=.text " + plain +
                " a.text && objcopy -O binary --only-section=.text " + split +
                " b.text && cmp -s a.text b.text");
    ASSERT_EQ(r.exit_code, 0) << "the split build's code differs from its twin's: " << r.err;
  };
  twin("gcc", "s4", "t4", "-gdwarf-4");
  ASSERT_EQ(sh("cd " + d.path + " && dwp -e s4 -o s4.dwp && rm s4-*.dwo").exit_code, 0);
  expect_agreement("DWARF 4 split, dwp", at("s4"), at("t4"), true);

  if (!have("llvm-dwp")) return;
  twin("gcc", "l4", "u4", "-gdwarf-4");
  ASSERT_EQ(sh("cd " + d.path + " && llvm-dwp -e l4 -o l4.dwp && rm l4-*.dwo").exit_code, 0);
  expect_agreement("DWARF 4 split, llvm-dwp", at("l4"), at("u4"), true);

  // DWARF 5 packages come from clang's split units: llvm-dwp does not
  // finish on GCC's DWARF 5 .dwo files, and binutils' dwp drops their
  // inlined functions.
  if (!have("clang")) return;
  twin("clang", "c5", "n5", "-gdwarf-5");
  auto r = sh("cd " + d.path + " && llvm-dwp -e c5 -o c5.dwp && rm tour.dwo worker.dwo");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // addr2line reads clang's inlined ranges differently from llvm-symbolizer
  // even unsplit; llvm-symbolizer is the oracle for clang's output.
  expect_agreement("DWARF 5 split, llvm-dwp", at("c5"), at("n5"), false);
}

TEST_F(SymbolizeTool, CompressedSectionsInBothForms) {
  build("p", "-gdwarf-5");
  ASSERT_EQ(sh("cd " + d.path + " && objcopy --compress-debug-sections=zlib p z").exit_code, 0);
  ASSERT_NE(sh("readelf -S " + at("z") + " | grep -A1 '.debug_info' | grep -q C").exit_code, 1)
      << "objcopy did not compress";
  expect_agreement("SHF_COMPRESSED", at("z"), at("p"), true);

  // The older GNU form; binutils still writes it for DWARF 4.
  build("q", "-gdwarf-4");
  auto r = sh("cd " + d.path + " && objcopy --compress-debug-sections=zlib-gnu q zq");
  if (r.exit_code != 0 || sh("readelf -S " + at("zq") + " | grep -q zdebug_info").exit_code != 0)
    GTEST_SKIP() << "objcopy here cannot write .zdebug_ sections";
  expect_agreement(".zdebug_", at("zq"), at("q"), true);

  // A no-bits section of the plain name holds nothing and does not hide the
  // compressed one.
  ASSERT_EQ(sh("cd " + d.path + " && : > empty && objcopy --add-section .debug_info=empty zq zn")
                .exit_code,
            0);
  std::vector<uint8_t> img = read_file(at("zn"));
  ASSERT_TRUE(set_section_type(img, ".debug_info", SECTION_NO_BITS));
  write_bytes(at("zn"), img);
  expect_agreement("no-bits .debug_info beside .zdebug_info", at("zn"), at("q"), true);
}

TEST_F(SymbolizeTool, SeparateDebugFileByDebugLink) {
  build("p", "-gdwarf-5");
  // p.debug holds the debug information; p keeps only a link to it.
  ASSERT_EQ(sh("cd " + d.path +
               " && cp p full && objcopy --only-keep-debug p p.debug && strip --strip-debug p"
               " && objcopy --add-gnu-debuglink=p.debug p")
                .exit_code,
            0);
  expect_agreement("debug link beside", at("p"), at("full"), true);

  ASSERT_EQ(sh("cd " + d.path + " && mkdir .debug && mv p.debug .debug/").exit_code, 0);
  expect_agreement("debug link in .debug/", at("p"), at("full"), true);

  // A link that names the object itself is not followed to the object;
  // the file of that name in .debug/ is found instead.
  ASSERT_EQ(sh("cd " + d.path +
               " && cp full self && objcopy --only-keep-debug self .debug/self"
               " && strip --strip-debug self && objcopy --add-gnu-debuglink=.debug/self self")
                .exit_code,
            0);
  expect_agreement("debug link naming the object", at("self"), at("full"), true);
}

TEST_F(SymbolizeTool, SeparateDebugFileByBuildIdIsPreferred) {
  if (geteuid() != 0 || !have("unshare"))
    GTEST_SKIP() << "needs root and unshare for a private /usr/lib/debug";
  if (sh("unshare -m true").exit_code != 0) GTEST_SKIP() << "no mount namespaces here";
  const std::string id = "feed0123456789abcdef0123456789abcdef0042";
  // Two builds with one build id: the object keeps its own debug
  // information (file names under /orig), the build-id file has file names
  // under /alt. Only the latter may appear.
  build("p", "-gdwarf-5 -fdebug-prefix-map=" + d.path + "=/orig -Wl,--build-id=0x" + id);
  build("alt", "-gdwarf-5 -fdebug-prefix-map=" + d.path + "=/alt -Wl,--build-id=0x" + id);
  ASSERT_EQ(sh("cd " + d.path + " && objcopy --only-keep-debug alt alt.debug").exit_code, 0);
  // The private mount: a tmpfs over /usr/lib/debug seen by this one shell
  // and its children; the real directory is never written.
  const std::string wrap =
      "unshare -m sh -c 'mount -t tmpfs tmpfs /usr/lib/debug && mkdir -p "
      "/usr/lib/debug/.build-id/fe && cp " +
      at("alt.debug") + " /usr/lib/debug/.build-id/fe/" + id.substr(2) +
      ".debug && exec \"$0\" \"$@\"'";
  expect_agreement("build id", at("p"), at("alt"), true, wrap);
  // Without the mount, the object's own information answers.
  expect_agreement("no build-id file", at("p"), at("p"), true);
}

TEST_F(SymbolizeTool, SupplementaryFileFromDwz) {
  if (!have("dwz")) GTEST_SKIP() << "dwz is not installed";
  // Two programs' debug files share what they have in common through
  // common.debug, named relative to them by .gnu_debugaltlink.
  auto r = sh("cd " + d.path +
              " && gcc -O2 -g -gdwarf-4 -o p tour.c worker.c && gcc -O2 -g -gdwarf-4 -DOTHER -o q"
              " tour.c worker.c && cp p full && objcopy --only-keep-debug p p.debug"
              " && objcopy --only-keep-debug q q.debug"
              " && dwz -m common.debug -M common.debug p.debug q.debug"
              " && strip --strip-debug p && objcopy --add-gnu-debuglink=p.debug p");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(sh("readelf -S " + at("p.debug") + " | grep -q gnu_debugaltlink").exit_code, 0);
  expect_agreement("dwz supplementary file", at("p"), at("full"), true);

  // A file of that name with another build id is not used: the shared
  // parts (the compilation directory among them) are then missing.
  ASSERT_EQ(sh("cd " + d.path + " && cp q.debug common.debug").exit_code, 0);
  auto ours = sh("'" + TOOL + "' --json -e " + at("p") + " " +
                 hex(nm_symbols(at("full")).at("demo_worker").address));
  EXPECT_EQ(ours.exit_code, 0);
  EXPECT_EQ(ours.out.find("\"file\": \"/"), std::string::npos) << ours.out;
}

// The files looked at for an object, in order, as strace sees them: the
// object mapped whole (open, its size from the descriptor, one read-only
// private mapping, close), the build-id file (ids of two bytes or more), the
// three debug-link places, the package; "/usr/lib/debug" is checked once.
TEST_F(SymbolizeTool, FilesAreLookedForInOrder) {
  if (!have("strace")) GTEST_SKIP() << "strace is not installed";
  struct stat st;
  const bool debug_dir = ::stat("/usr/lib/debug", &st) == 0 && S_ISDIR(st.st_mode);
  for (const std::string id : {"feed0123456789abcdef", "feed", "fe"}) {
    SCOPED_TRACE("build id " + id);
    build("p.x", "-gdwarf-5 -Wl,--build-id=0x" + id);
    ASSERT_EQ(sh("cd " + d.path +
                 " && objcopy --only-keep-debug p.x p.debug && objcopy --add-gnu-debuglink=p.debug"
                 " p.x && rm p.debug")
                  .exit_code,
              0);
    const std::string object = at("p.x");
    auto r = sh("strace -o " + at("trace") + " -e trace=openat,statx,mmap,close '" + TOOL +
                "' -e " + object + " 0x10");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat ost;
    ASSERT_EQ(::stat(object.c_str(), &ost), 0);

    static const std::regex path_call(R"re(^(openat|statx)\(AT_FDCWD, "([^"]*)")re");
    static const std::regex file_map(
        R"re(^mmap\(NULL, (\d+), (PROT_READ, MAP_PRIVATE, \d+, 0)\))re");
    std::vector<std::string> calls;
    std::istringstream in(sh("cat " + at("trace")).out);
    std::string line, fd;  // the object's descriptor
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, path_call)) {
        if (fd.empty() && m[2] == object) fd = line.substr(line.rfind("= ") + 2);
        if (!fd.empty())
          calls.push_back(std::string(m[1] == "openat" ? "open " : "stat ") + m[2].str());
      } else if (fd.empty()) {
        continue;
      } else if (std::regex_search(line, m, file_map)) {
        calls.push_back("map " + m[1].str() + " " + m[2].str());
      } else if (line.rfind("statx(" + fd + ", \"\"", 0) == 0) {
        calls.push_back("size");
      } else if (line.rfind("close(" + fd + ")", 0) == 0) {
        calls.push_back("close");
      }
    }
    std::vector<std::string> want = {
        "open " + object, "size",
        "map " + std::to_string(ost.st_size) + " PROT_READ, MAP_PRIVATE, " + fd + ", 0", "close"};
    if (id.size() >= 4) {
      want.push_back("stat /usr/lib/debug");
      if (debug_dir)
        want.push_back("open /usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) +
                       ".debug");
    }
    want.push_back("stat " + at("p.debug"));
    want.push_back("stat " + at(".debug/p.debug"));
    if (id.size() < 4) want.push_back("stat /usr/lib/debug");
    if (debug_dir) want.push_back("stat /usr/lib/debug" + d.path + "/p.debug");
    want.push_back("open " + object + ".dwp");
    EXPECT_EQ(calls, want);
  }
}

TEST_F(SymbolizeTool, TextFormHelpAndBadInput) {
  build("p", "-gdwarf-5");
  const auto syms = nm_symbols(at("p"));
  const uint64_t a = syms.at("demo_worker").address;
  auto text = sh("'" + TOOL + "' -e " + at("p") + " " + hex(a) + " 0");
  ASSERT_EQ(text.exit_code, 0) << text.err;
  auto llvm = sh("llvm-symbolizer --obj=" + at("p") + " --functions=linkage --inlining " + hex(a));
  std::string want = llvm.out.substr(0, llvm.out.size() - 1);  // without the blank line
  EXPECT_EQ(text.out, want + "??\n??:0:0\n");

  auto help = sh("'" + TOOL + "' --help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: orva-symbolize"), std::string::npos);
  auto missing = sh("'" + TOOL + "' -e " + at("nothing-here") + " 0x10");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("not a readable 64-bit ELF object"), std::string::npos);
  auto bad = sh("printf 'zz\\n\\n0x0\\n' | '" + TOOL + "' --json -e " + at("p"));
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "{\"address\": \"0x0\", \"frames\": []}\n");
  EXPECT_EQ(bad.err, "orva-symbolize: not a hexadecimal address: zz\n");
  EXPECT_EQ(sh("'" + TOOL + "' 0x10").exit_code, 2);

  // A symbol whose name is empty is still named, by an empty line.
  build("q", "-g0");
  const std::string where = hex(nm_symbols(at("q")).at("demo_worker").address + 1);
  std::vector<uint8_t> img = read_file(at("q"));
  ASSERT_TRUE(set_symbol_name_offset(img, "demo_worker", 0));
  write_bytes(at("q"), img);
  auto empty = sh("'" + TOOL + "' -e " + at("q") + " " + where);
  EXPECT_EQ(empty.out, "\n??:0:0\n");
  empty = sh("'" + TOOL + "' --json -e " + at("q") + " " + where);
  EXPECT_EQ(empty.out, "{\"address\": \"" + where +
                           "\", \"frames\": [{\"function\": \"\", \"file\": null, \"line\": null, "
                           "\"column\": null}]}\n");
}

}  // namespace

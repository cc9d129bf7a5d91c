// Architecture guards on the built shared object: what it needs at run time,
// what it exports, and which symbols each layer's objects may reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Collects the command's standard output through a shell. If popen fails the result is simply
// empty, so callers can't tell that from a command that printed nothing.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// Blank lines are dropped, so callers can cut up each entry without first testing it for
// emptiness.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l))
    if (!l.empty()) v.push_back(l);
  return v;
}

std::set<std::string> exported_symbols() {
  std::set<std::string> out;
  // -D reads the dynamic symbol table and --defined-only leaves out imports. Demangled names may
  // contain spaces themselves, so the name is everything after the second space, not the last
  // word.
  for (auto& l : lines(run(std::string("nm -D --defined-only --demangle ") + ORVA_LIB_FILE))) {
    // "ADDR TYPE NAME@@VERSION"; the version node itself is type A.
    auto sp1 = l.find(' ');
    auto sp2 = l.find(' ', sp1 + 1);
    if (l.substr(sp1 + 1, 1) == "A") continue;
    std::string name = l.substr(sp2 + 1);
    // Drops the default version: "name@@VERSION" becomes "name", the form compared with the
    // record.
    auto at = name.find("@@");
    if (at != std::string::npos) name = name.substr(0, at);
    out.insert(name);
  }
  return out;
}

// Merges every .txt file of the directory into one set, so how names are split between files
// doesn't matter. A directory that can't be opened gives an empty set, and each real export then
// counts as extra.
std::set<std::string> recorded_exports() {
  std::set<std::string> out;
  std::string dir = std::string(ORVA_SOURCE_DIR) + "/abi/exports";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // The size test must come first: for "." the subtraction would wrap around and substr would
    // throw.
    if (n.size() < 4 || n.substr(n.size() - 4) != ".txt") continue;
    std::ifstream f(dir + "/" + n);
    std::string l;
    while (std::getline(f, l))
      if (!l.empty()) out.insert(l);
  }
  closedir(d);
  return out;
}

// Reads one object path per line. A list that can't be opened yields an empty vector, which is why
// the layer tests assert that it isn't empty before looping.
std::vector<std::string> layer_objects(const std::string& layer) {
  std::ifstream f(std::string(ORVA_OBJECT_LISTS) + "/" + layer + ".txt");
  std::vector<std::string> v;
  std::string l;
  while (std::getline(f, l))
    if (!l.empty()) v.push_back(l);
  return v;
}

std::set<std::string> undefined_in(const std::string& object) {
  std::set<std::string> out;
  for (auto& l : lines(run("nm -u " + object))) {
    // Names stay mangled here and hold no spaces, so the last word is the symbol. Without any
    // space, npos + 1 wraps to 0 and the whole line is kept.
    auto p = l.find_last_of(' ');
    out.insert(l.substr(p + 1));
  }
  return out;
}

std::set<std::string> libc_functions() {
  std::set<std::string> out;
  // The printed path ends in a newline, which is stripped before the path goes into the nm
  // command.
  std::string libc = run("gcc -print-file-name=libc.so.6");
  while (!libc.empty() && libc.back() == '\n') libc.pop_back();
  for (auto& l : lines(run("nm -D --defined-only " + libc))) {
    auto p = l.find_last_of(' ');
    std::string n = l.substr(p + 1);
    // Cutting at the first '@' handles both "name@V" and "name@@V"; with no '@' the count is npos
    // and the whole name stays.
    auto at = n.find('@');
    out.insert(n.substr(0, at));
  }
  return out;
}

}  // namespace

TEST(SharedObject, NeedsOnlyLibcUnwinderAndLoader) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "a sanitized build depends on the sanitizer runtimes by design";
#endif
  std::set<std::string> allowed = {"libc.so.6", "libgcc_s.so.1", "ld-linux-x86-64.so.2"};
  auto dyn = run(std::string("readelf -d ") + ORVA_LIB_FILE);
  int needed = 0;
  for (auto& l : lines(dyn)) {
    auto p = l.find("(NEEDED)");
    if (p == std::string::npos) continue;
    // The library stands in brackets: in "[libc.so.6]" the length b - a - 1 leaves out both of
    // them.
    auto a = l.find('[');
    auto b = l.find(']');
    std::string lib = l.substr(a + 1, b - a - 1);
    EXPECT_TRUE(allowed.count(lib)) << "unexpected dependency " << lib;
    ++needed;
  }
  // With no readelf output the loop above checks nothing, so at least one entry is required.
  EXPECT_GE(needed, 1);
  EXPECT_NE(dyn.find("SONAME"), std::string::npos);
  EXPECT_NE(dyn.find("[liborva.so.0]"), std::string::npos);
}

TEST(SharedObject, ExportsMatchTheCommittedRecord) {
  auto actual = exported_symbols();
  auto recorded = recorded_exports();
  // Stops early when nm gave nothing, rather than listing every recorded name as missing.
  ASSERT_FALSE(actual.empty());
  std::string missing, extra;
  for (auto& s : actual)
    if (!recorded.count(s)) extra += "  + " + s + "\n";
  for (auto& s : recorded)
    if (!actual.count(s)) missing += "  - " + s + "\n";
  EXPECT_TRUE(extra.empty() && missing.empty())
      << "exports differ from abi/exports (run `make abi-update` and review):\n"
      << extra << missing;
}

TEST(SharedObject, ExportsOnlyTheLibraryNamespaces) {
  for (auto& s : exported_symbols()) {
    // rfind with position 0 matches only at the start, so each test is a prefix test. The
    // thread-local helpers demangle to phrases that begin with "TLS", hence their own prefixes.
    bool ok = s.rfind("orva::", 0) == 0 || s.rfind("__zelkc::", 0) == 0 ||
              s.rfind("__zelk_", 0) == 0 || s.rfind("__zdl_", 0) == 0 ||
              s == "zelk_eh_personality" || s.rfind("TLS init function for orva::", 0) == 0 ||
              s.rfind("TLS wrapper function for orva::", 0) == 0;
    EXPECT_TRUE(ok) << "foreign export: " << s;
  }
}

TEST(Layers, FreestandingObjectsUseNoLibcBeyondMemAndStr) {
  auto libc = libc_functions();
  // Symbols not in this set are skipped below, so a short or empty list would let the test pass
  // without checking anything.
  ASSERT_GT(libc.size(), 1000u);
  auto objs = layer_objects("freestanding");
  ASSERT_FALSE(objs.empty());
  for (auto& o : objs)
    for (auto& sym : undefined_in(o)) {
      if (!libc.count(sym)) continue;
      // Compilers may emit calls to memcpy, memset and the like even for freestanding code, so
      // these can't be ruled out.
      bool builtin = sym.rfind("mem", 0) == 0 || sym.rfind("str", 0) == 0 || sym == "bcmp";
      EXPECT_TRUE(builtin) << o << " references libc's " << sym;
    }
}

TEST(Layers, AllocationObjectsAllocateOnlyThroughTheShims) {
  // undefined_in doesn't demangle, so the operators must be listed mangled: _Znwm is operator
  // new(unsigned long).
  const std::set<std::string> direct = {"malloc", "calloc", "realloc", "free", "posix_memalign",
                                        "aligned_alloc", "memalign", "valloc", "pvalloc",
                                        "reallocarray",
                                        // operator new and delete in every form
                                        "_Znwm", "_Znam", "_ZdlPv", "_ZdaPv", "_ZdlPvm", "_ZdaPvm",
                                        "_ZnwmSt11align_val_t", "_ZdlPvSt11align_val_t"};
  auto objs = layer_objects("allocation");
  ASSERT_FALSE(objs.empty());
  for (auto& o : objs)
    for (auto& sym : undefined_in(o))
      EXPECT_FALSE(direct.count(sym)) << o << " calls " << sym << " directly";
}

// What the resolver gives the backtrace listing: demangled names of the
// language's functions, the inlined chain innermost first, and for each
// frame the source file, line and column, as addr2line sees them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "backtrace/symbolize/objects.hpp"
#include "support/child.hpp"

namespace {

const std::string SOURCE = ORVA_SOURCE_DIR "/tests/programs/bin/symbolize_names.cpp";

// The line of the source that carries "// MARK:name".
unsigned line_of(const std::string& mark) {
  std::ifstream f(SOURCE);
  std::string line;
  for (unsigned n = 1; std::getline(f, line); ++n)
    if (line.find("// MARK:" + mark) != std::string::npos) return n;
  return 0;
}

TEST(SymbolizeBacktrace, InlinedChainWithDemangledNamesFilesLinesAndColumns) {
  orva_test::ChildSpec spec;
  spec.program = orva_test::program_path("symbolize_names");
  spec.env = {{"ZELK_BACKTRACE", "1"}};
  auto r = orva_test::run_child(spec);
  ASSERT_EQ(r.exit_code, 101) << orva_test::describe(r);
  // The three frames of the program, in this order and each followed by
  // its location line; the frames around them belong to the runtime.
  // (The path is shortened to "./..." when it lies below the working
  // directory.)
  size_t p = 0;
  for (auto [name, mark] :
       {std::pair{"tour::check", "panic"}, {"tour::step", "check"}, {"tour::run", "step"}}) {
    const std::string frame = ": " + std::string(name) + "\n             at ";
    const size_t q = r.err.find(frame, p);
    ASSERT_NE(q, std::string::npos) << "no " << name << " after " << p << " in\n" << r.err;
    const size_t eol = r.err.find('\n', q + frame.size());
    const std::string loc = r.err.substr(q + frame.size(), eol - q - frame.size());
    const std::string want =
        "tests/programs/bin/symbolize_names.cpp:" + std::to_string(line_of(mark)) + ":";
    const size_t w = loc.find(want);
    ASSERT_NE(w, std::string::npos) << name << ": " << loc;
    // A column follows the line.
    ASSERT_LT(w + want.size(), loc.size()) << loc;
    EXPECT_TRUE(loc[w + want.size()] >= '1' && loc[w + want.size()] <= '9') << loc;
    p = eol;
  }
  // The plain form keeps the hashes; the full listing prints it.
  orva_test::ChildSpec full = spec;
  full.env = {{"ZELK_BACKTRACE", "full"}};
  auto f = orva_test::run_child(full);
  EXPECT_NE(f.err.find(" - tour::check::h00112233aabbccdd\n"), std::string::npos) << f.err;
  EXPECT_NE(f.err.find(" - tour::run::h8899aabbccddeeff\n"), std::string::npos) << f.err;
}

}  // namespace

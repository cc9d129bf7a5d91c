// orva-demangle as a filter and on its arguments: every mangled name of
// either scheme in running text is replaced, everything else is copied byte
// for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/child.hpp"

namespace {

const std::string TOOL = ORVA_BUILD_DIR "/orva-demangle";

orva_test::ChildResult run(std::vector<std::string> args, const std::string& input = "") {
  orva_test::ChildSpec spec;
  spec.program = TOOL;
  spec.args = std::move(args);
  spec.stdin_data = input;
  return orva_test::run_child(spec);
}

const std::string LEGACY = "_ZN4tour4main17h0123456789abcdefE";
const std::string STRUCTURED = "_JNvCs_4demo6worker";

TEST(DemangleTool, FiltersRunningText) {
  const std::string in = "thread 'main' panicked at " + LEGACY + "+0x1f\n" + "  2: " + STRUCTURED +
                         ".cold in __ZN4tour4main17h0123456789abcdefE\n" + "kept: x" + LEGACY +
                         " _ZN1aEv _Z3foov main J_ZN1a\n" + "no newline at the end " + STRUCTURED;
  auto plain = run({}, in);
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "thread 'main' panicked at tour::main::h0123456789abcdef+0x1f\n"
            "  2: demo[1]::worker.cold in tour::main::h0123456789abcdef\n"
            "kept: x" +
                LEGACY +
                " _ZN1aEv _Z3foov main J_ZN1a\n"
                "no newline at the end demo[1]::worker");
  auto alt = run({"--alternate"}, in);
  EXPECT_EQ(alt.exit_code, 0) << alt.err;
  EXPECT_EQ(alt.out,
            "thread 'main' panicked at tour::main+0x1f\n"
            "  2: demo::worker.cold in tour::main\n"
            "kept: x" +
                LEGACY +
                " _ZN1aEv _Z3foov main J_ZN1a\n"
                "no newline at the end demo::worker");
}

TEST(DemangleTool, ArgumentsOnePerLine) {
  auto r = run({"-a", LEGACY, STRUCTURED, "not_mangled", "_ZN1aE+0x10"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // A name with a suffix that is not "." text is shown as given.
  EXPECT_EQ(r.out, "tour::main\ndemo::worker\nnot_mangled\n_ZN1aE+0x10\n");
  // Bytes that are not text pass through untouched, NUL included.
  const std::string odd("\xff\0 ", 3);
  auto bytes = run({}, odd + LEGACY + " \xc3\xa9\n");
  EXPECT_EQ(bytes.out, odd + "tour::main::h0123456789abcdef \xc3\xa9\n");
}

TEST(DemangleTool, HelpAndUnknownOptions) {
  auto help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: orva-demangle", 0), 0u) << help.out;
  auto bad = run({"--frobnicate"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("unknown option --frobnicate"), std::string::npos);
}

}  // namespace

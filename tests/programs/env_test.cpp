// Arguments and the executable path as a program started through the
// runtime entry sees them.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/child.hpp"

using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::program_path;
using orva_test::run_child;

// The child prints the debug form of the whole list, then each argument on its own line, so the
// empty argument shows up twice: as "" in the list and as a blank line in the text. The bytes C3
// A9 are valid UTF-8 and pass through the debug form unescaped, unlike the FF byte in
// InvalidUtf8PanicsWhenTaken.
TEST(EnvArgs, CopiesAndDebugForm) {
  std::string exe = program_path("env_probe");
  auto r = run_child(ChildSpec{.program = exe, .args = {"args", "two words", "", "caf\xC3\xA9"}});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "ArgsOs { inner: [\"" + exe +
                       "\", \"args\", \"two words\", \"\", \"caf\xC3\xA9\"] }\n" + exe +
                       "\nargs\ntwo words\n\ncaf\xC3\xA9\n");
}

// The program path is argument 0, so taking from the back yields it last, after the mode word.
TEST(EnvArgs, FromTheBack) {
  std::string exe = program_path("env_probe");
  auto r = run_child(ChildSpec{.program = exe, .args = {"args-back", "x", "y"}});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "y\nx\nargs-back\n" + exe + "\n");
}

TEST(EnvArgs, InvalidUtf8PanicsWhenTaken) {
  std::string exe = program_path("env_probe");
  auto r = run_child(ChildSpec{.program = exe, .args = {"args", "ok", "bad\xFF"}});
  EXPECT_EQ(r.exit_code, 101) << describe(r);
  // The debug form of the OS strings comes first; text conversion fails only
  // at the bad argument.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "ArgsOs { inner: [\"" + exe + "\", \"args\", \"ok\", \"bad\\xFF\"] }");
  // The pattern holds a backslash and the letters xFF, not the raw byte: the panic message shows
  // the escaped form too.
  EXPECT_NE(r.err.find("called `Result::unwrap()` on an `Err` value: \"bad\\xFF\"\n"),
            std::string::npos)
      << r.err;
}

TEST(EnvVarsText, PairsAsText) {
  auto r = run_child(ChildSpec{.program = program_path("env_probe"),
                               .args = {"vars-text"},
                               .env = {{"ORVA_PROBE_A", "1=2"}}});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  // The leading newline ties the name to the start of a line. The value itself contains '=', which
  // must survive in the printed pair.
  EXPECT_NE(r.out.find("\nORVA_PROBE_A=1=2\n"), std::string::npos) << r.out;
}

TEST(EnvCurrentExe, ReportsTheBinaryEvenBehindALongPath) {
  // A copy of the program under a path longer than the first 256-byte
  // buffer: readlink fills it and the buffer grows.
  char tmpl[] = "/tmp/orva_exe_XXXXXX";
  // mkdtemp replaces the X's in place, so the array must be writable and names the real directory
  // from here on.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  // Each component stays under the usual 255-byte name limit while the sum passes 256: 20 bytes of
  // prefix, 3 * 121 for the directories and 10 for "/env_probe" give 393.
  std::string part(120, 'e');
  for (int i = 0; i < 3; ++i) {
    dir += "/" + part;
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  }
  std::string copy = dir + "/env_probe";
  {
    // The inner scope closes the copy before it is started: the data is flushed, and Linux refuses
    // to execute a file still open for writing.
    std::ifstream in(program_path("env_probe"), std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(chmod(copy.c_str(), 0700), 0);
  ASSERT_GT(copy.size(), 256u);
  auto r = run_child(ChildSpec{.program = copy, .args = {"exe"}});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "ok " + copy + "\n");

  // The link in /proc names the resolved file, so a build directory reached through a symlink must
  // be resolved here as well. With a null buffer realpath allocates the result, hence the free
  // below.
  char* real = realpath(program_path("env_probe").c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  auto s = run_child(ChildSpec{.program = program_path("env_probe"), .args = {"exe"}});
  EXPECT_EQ(s.out, std::string("ok ") + real + "\n");
  free(real);

  // rmdir takes only empty directories, so the copy goes first and the tree is removed from the
  // innermost level up; after three cuts dir equals tmpl.
  unlink(copy.c_str());
  for (int i = 0; i < 3; ++i) {
    rmdir(dir.c_str());
    dir = dir.substr(0, dir.rfind('/'));
  }
  rmdir(tmpl);
}

TEST(EnvCurrentExe, WithoutProc) {
  struct Case {
    int err;
    std::string out;
  } cases[] = {
      {ENOENT, "err Uncategorized: no /proc/self/exe available. Is /proc mounted?\n"},
      {EACCES, "err PermissionDenied: Permission denied (os error 13)\n"},
  };
  // ENOENT gets a message of its own, while another error such as EACCES is passed on as the OS
  // reports it. Both come back as printed values with exit code 0, not as panics.
  for (const auto& c : cases) {
    auto r = run_child(ChildSpec{.program = program_path("env_probe"),
                                 .args = {"exe"},
                                 .env = {{"ORVA_FAULT_READLINK", std::to_string(c.err)},
                                         {"ORVA_FAULT_READLINK_PATH", "/proc/self/exe"}},
                                 .fault_preload = true});
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.out, c.out);
  }
}

// Making paths absolute against the current directory.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <orva/env.hpp>
#include <orva/path.hpp>

#include "support/child.hpp"
#include "path/text.hpp"
#include "support/render.hpp"

using namespace path_text;

// Checks orva::path::absolute twice: a table of inputs run in this process, then the error path in
// a child process whose current directory has been deleted. Relative inputs are compared with what
// getcwd returned at the start.
TEST(PathAbsolute, AgainstTheCurrentDirectory) {
  char buf[PATH_MAX];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  std::string cwd = buf;
  struct Case {
    std::string path, result;
  } cases[] = {
      {"//a/b", "//a/b"},
      {"///a", "/a"},
      {"/a/./b/../c/", "/a/b/../c/"},
      {"/", "/"},
      {"//", "//"},
      {"./a/", cwd + "/a/"},
      {"a//b", cwd + "/a/b"},
      {".", cwd},
      {"../x", cwd + "/../x"},
      {"", cwd},
  };
  for (const auto& c : cases) {
    auto r = orva::path::absolute(P(c.path));
    ASSERT_TRUE(r.is_ok()) << c.path;
    EXPECT_EQ(S(r.value()), c.result) << c.path;
  }
}

TEST(PathAbsolute, CurrentDirectoryErrorPassesThrough) {
  // chdir changes the directory of the whole process, so this runs in a child. Each exit code from
  // 3 to 6 marks a different failed step.
  auto r = orva_test::run_in_child([] {
    char tmpl[] = "/tmp/orva_abs_XXXXXX";
    // Removing the directory while standing in it makes a later getcwd fail with ENOENT.
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0 || rmdir(tmpl) != 0) std::_Exit(3);
    auto a = orva::path::absolute(P("rel"));
    if (!a.is_err()) std::_Exit(4);
    if (a.error().raw_os_error() != orva::Option<orva::i32>(ENOENT)) std::_Exit(5);
    auto b = orva::path::absolute(P("/abs"));  // never asks for the directory
    if (!b.is_ok()) std::_Exit(6);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

// The file type tests of paths against files made for the purpose.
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

// Builds a scratch directory holding a file, a link to it, a link to the directory and a link to
// nothing, then asks each path the three type questions. is_file and is_dir follow links, while
// is_symlink looks at the link itself, so a link to a file answers yes to both.
TEST(PathFileType, AgainstTheKernel) {
  char tmpl[] = "/tmp/orva_ft_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string d = tmpl, f = d + "/file", l = d + "/link", dl = d + "/dirlink",
              dang = d + "/dangling";
  FILE* fp = fopen(f.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  ASSERT_EQ(symlink(f.c_str(), l.c_str()), 0);
  ASSERT_EQ(symlink(d.c_str(), dl.c_str()), 0);
  ASSERT_EQ(symlink((d + "/none").c_str(), dang.c_str()), 0);
  struct Case {
    std::string p;
    bool file, dir, link;
  } cases[] = {
      {f, true, false, false},
      {d, false, true, false},
      {l, true, false, true},
      {dl, false, true, true},
      {dang, false, false, true},
      {d + "/none", false, false, false},
      {std::string("a\0b", 3), false, false, false},
  };
  // A missing target, a missing path and a name with an embedded zero byte all give plain false
  // answers.
  for (const auto& c : cases) {
    EXPECT_EQ(P(c.p).is_file(), c.file) << c.p;
    EXPECT_EQ(P(c.p).is_dir(), c.dir) << c.p;
    EXPECT_EQ(P(c.p).is_symlink(), c.link) << c.p;
  }
  // The entries go first because rmdir removes only an empty directory.
  unlink(l.c_str());
  unlink(dl.c_str());
  unlink(dang.c_str());
  unlink(f.c_str());
  rmdir(d.c_str());
}

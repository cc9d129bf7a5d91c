// The ls-style mode rendering and the debug forms built on it.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include <orva/fs.hpp>

#include "support/render.hpp"

namespace {

using orva::sys::fs::unix::FilePermissions;
using orva::sys::fs::unix::Mode;

// The text is the debug form of a bare Mode; the test wraps it to get the forms of the two
// permission types.
struct ModeCase {
  orva::u32 mode;
  const char* text;
};

// The octal part is padded to six digits and grows beyond that when needed. Letters follow only
// for a known file type, so 0666, with no type bits, has none. A special bit takes over the
// execute column, in lower case if execute is also set: 0104755 shows rws for the owner, 0104644
// shows rwS.
const ModeCase kModes[] = {
    {0100644, "0o100644 (-rw-r--r--)"},
    {0100000, "0o100000 (----------)"},
    {0100777, "0o100777 (-rwxrwxrwx)"},
    {040755, "0o040755 (drwxr-xr-x)"},
    {041777, "0o041777 (drwxrwxrwt)"},
    {041776, "0o041776 (drwxrwxrwT)"},
    {0101777, "0o101777 (-rwxrwxrwx)"},  // sticky shows only on directories
    {0104755, "0o104755 (-rwsr-xr-x)"},
    {0104644, "0o104644 (-rwSr--r--)"},
    {0102755, "0o102755 (-rwxr-sr-x)"},
    {0102745, "0o102745 (-rwxr-Sr-x)"},
    {0107777, "0o107777 (-rwsrwsrwx)"},
    {047000, "0o047000 (d--S--S--T)"},
    {0120777, "0o120777 (lrwxrwxrwx)"},
    {020620, "0o020620 (crw--w----)"},
    {060660, "0o060660 (brw-rw----)"},
    {010600, "0o010600 (prw-------)"},
    {0140755, "0o140755"},  // sockets have no letters
    {0170644, "0o170644"},  // nor do unknown types
    {0666, "0o000666"},
    {0, "0o000000"},
    {07, "0o000007"},
    {037777777777u, "0o37777777777"},
};

TEST(Mode, Rendering) {
  for (const auto& c : kModes) {
    // One expected text serves the three types, so a difference between them shows up as a wrapper
    // or a rendering that has drifted.
    EXPECT_EQ(orva_test::show<"{:?}">(Mode{c.mode}), c.text) << std::oct << c.mode;
    EXPECT_EQ(orva_test::show<"{:?}">(FilePermissions(c.mode)),
              std::string("FilePermissions { mode: ") + c.text + " }");
    EXPECT_EQ(orva_test::show<"{:?}">(orva::fs::Permissions::from_mode(c.mode)),
              std::string("Permissions(FilePermissions { mode: ") + c.text + " })");
  }
}

// The letters agree with the C library's own mode tests for every
// permission combination of a regular file and a directory.
TEST(Mode, LettersAgreeWithTheModeBits) {
  // Two types with 4096 permission values each make 8192 modes. Both types have letters, so the
  // parenthesis searched for below must be there.
  for (orva::u32 type : {orva::u32{S_IFREG}, orva::u32{S_IFDIR}}) {
    for (orva::u32 perm = 0; perm <= 07777; ++perm) {
      orva::u32 mode = type | perm;
      std::string t = orva_test::show<"{:?}">(Mode{mode});
      size_t open = t.find('(');
      ASSERT_NE(open, std::string::npos);
      // The ten characters are one type letter and three groups of three.
      std::string l = t.substr(open + 1, 10);
      ASSERT_EQ(l[0], S_ISDIR(mode) ? 'd' : '-');
      const orva::u32 r[3] = {S_IRUSR, S_IRGRP, S_IROTH}, w[3] = {S_IWUSR, S_IWGRP, S_IWOTH},
                      x[3] = {S_IXUSR, S_IXGRP, S_IXOTH};
      for (int who = 0; who < 3; ++who) {
        // The groups for owner, group and others start at columns 1, 4 and 7, so the group's read
        // letter is l[1 + 3 * 1] = l[4].
        ASSERT_EQ(l[1 + 3 * who] == 'r', (mode & r[who]) != 0) << t;
        ASSERT_EQ(l[2 + 3 * who] == 'w', (mode & w[who]) != 0) << t;
        // This column carries two facts. Lower case x, s or t means that execute is set; capital S
        // or T means a special bit without execute.
        char e = l[3 + 3 * who];
        ASSERT_EQ(e == 'x' || e == 's' || e == 't', (mode & x[who]) != 0) << t;
      }
      ASSERT_EQ(l[3] == 's' || l[3] == 'S', (mode & S_ISUID) != 0) << t;
      ASSERT_EQ(l[6] == 's' || l[6] == 'S', (mode & S_ISGID) != 0) << t;
      // On a regular file the sticky bit must leave no trace, so the type is part of the
      // condition.
      ASSERT_EQ(l[9] == 't' || l[9] == 'T', S_ISDIR(mode) && (mode & S_ISVTX) != 0) << t;
    }
  }
}

TEST(FileType, Debug) {
  EXPECT_EQ(orva_test::show<"{:?}">(orva::fs::FileType(0100644)),
            "FileType { is_file: true, is_dir: false, is_symlink: false, .. }");
  EXPECT_EQ(orva_test::show<"{:?}">(orva::fs::FileType(040000)),
            "FileType { is_file: false, is_dir: true, is_symlink: false, .. }");
  EXPECT_EQ(orva_test::show<"{:?}">(orva::fs::FileType(0120000)),
            "FileType { is_file: false, is_dir: false, is_symlink: true, .. }");
  // A socket is none of the three named types; the closing ".." stands for the kinds not listed,
  // and the pretty form gives it a line of its own.
  EXPECT_EQ(
      orva_test::show<"{:#?}">(orva::fs::FileType(0140000)),
      "FileType {\n    is_file: false,\n    is_dir: false,\n    is_symlink: false,\n    ..\n}");
  // Both modes reduce to the type bits 0100000, so the differing permissions 0755 and 0600 do not
  // matter.
  EXPECT_TRUE(orva::fs::FileType(0100755) == orva::fs::FileType(0100600))
      << "only the type bits count";
}

}  // namespace

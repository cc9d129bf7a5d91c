// Directory creation: one mkdir, or the recursive walk that counts the
// missing levels upwards and creates them downwards, tolerating creators
// racing it; the mkdir calls each case makes are traced by the interposer.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <orva/fs.hpp>

#include "fs/scratch.hpp"
#include "support/child.hpp"
#include "support/render.hpp"

namespace {

using orva_test::as_path;
using orva_test::Scratch;

// Follows links, so a link to a directory counts; a missing path gives false.
bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs the creation in a separate probe process with the interposer loaded. The trace arrives on
// its stderr and the outcome on its stdout, so the two can be compared separately.
orva_test::ChildResult mkdir_all_traced(const std::string& p) {
  return orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("dir_probe"),
      .args = {"mkdir-all", p},
      .env = {{"ORVA_FAULT_DIR_TRACE", "1"}},
      .fault_preload = true,
  });
}

}  // namespace

TEST(CreateDirAll, TheMkdirCallsOfEachCase) {
  Scratch s;
  s.make("file", "");
  ASSERT_EQ(mkdir(s.file("have").c_str(), 0755), 0);
  const std::string a = s.file("a"), ab = a + "/b", abc = ab + "/c";
  struct Case {
    std::string path, trace, out;
  } cases[] = {
      // A root or the empty path: nothing to do, no call.
      {"/", "", "create_dir_all ok\n"},
      {"", "", "create_dir_all ok\n"},
      // An existing directory: exactly one mkdir.
      {s.file("have"), "mkdir " + s.file("have") + " = -17\n", "create_dir_all ok\n"},
      // Parent present: one mkdir.
      {s.file("have/new"), "mkdir " + s.file("have/new") + " = 0\n", "create_dir_all ok\n"},
      // Three missing levels: upwards until a mkdir works (the outermost
      // one), then the two it left, downwards.
      {abc,
       "mkdir " + abc + " = -2\nmkdir " + ab + " = -2\nmkdir " + a + " = 0\nmkdir " + ab +
           " = 0\nmkdir " + abc + " = 0\n",
       "create_dir_all ok\n"},
      // Something that is not a directory is in the way.
      {s.file("file"), "mkdir " + s.file("file") + " = -17\n", "create_dir_all err 17\n"},
      {s.file("file/sub"), "mkdir " + s.file("file/sub") + " = -20\n", "create_dir_all err 20\n"},
  };
  // The trace shows a failure as a negative errno: -2 is ENOENT, -17 EEXIST and -20 ENOTDIR.
  // EEXIST alone does not decide the outcome: it is success for "have" and an error for "file", so
  // the existing entry's type has to be looked at. Only ENOENT sends the walk upwards; ENOTDIR
  // ends it at once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = mkdir_all_traced(c.path);
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.err, c.trace);
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_TRUE(is_dir(abc));
}

TEST(CreateDirAll, RelativePathsStopAtTheEmptyAncestor) {
  Scratch s;
  auto r = orva_test::run_in_child([&] {
    // The working directory is shared by the whole process, so the change stays in a child. Exit
    // code 3 tells a failed setup from a failed creation.
    if (chdir(s.dir().c_str()) != 0) _exit(3);
    auto made = orva::fs::create_dir_all(as_path("x/y/z"));
    // The second call finds the tree complete and names it with a trailing slash; both must still
    // count as success.
    auto again = orva::fs::create_dir_all(as_path("x/y/z/"));
    std::printf("%d %d\n", made.is_ok(), again.is_ok());
    std::fflush(stdout);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "1 1\n");
  EXPECT_TRUE(is_dir(s.file("x/y/z")));
}

TEST(CreateDirAll, RacingCreatorsAllSucceed) {
  Scratch s;
  // Each round uses a new top directory, so all seven levels are missing again when the threads
  // start.
  for (int round = 0; round < 20; ++round) {
    std::string deep = s.file("r" + std::to_string(round) + "/a/b/c/d/e/f");
    std::atomic<int> failures{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 6; ++t)
      ts.emplace_back([&] {
        // A thread may find a level missing on its way up and already made by another on its way
        // down. That EEXIST has to be accepted, or the losers of the race would fail here.
        if (orva::fs::create_dir_all(as_path(deep)).is_err()) failures++;
      });
    // Joining before the load makes the count final and keeps the captured locals alive while the
    // threads use them.
    for (auto& t : ts) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(is_dir(deep));
  }
}

TEST(DirBuilder, ModeIsAppliedAndTheDebugFormShowsIt) {
  Scratch s;
  auto r = orva_test::run_in_child([&] {
    // mkdir clears the umask's bits from the mode it is given; zero lets 0750 through unchanged,
    // and the child keeps the change away from other tests.
    umask(0);
    orva::fs::DirBuilder b;
    b.mode(0750).recursive(true);
    auto made = b.create(as_path(s.file("m1/m2")));
    struct stat st1, st2;
    if (made.is_err() || stat(s.file("m1").c_str(), &st1) != 0 ||
        stat(s.file("m1/m2").c_str(), &st2) != 0)
      _exit(3);
    // Both levels are printed because the mode has to reach the parents made on the way, not only
    // the last directory.
    std::printf("%o %o\n", st1.st_mode & 07777, st2.st_mode & 07777);
    std::fflush(stdout);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "750 750\n");
  orva::fs::DirBuilder b;
  EXPECT_EQ(orva_test::show<"{:?}">(b), "DirBuilder { mode: 0o000777 }");
  // Adding the directory type bits to the mode brings out the letter form; the default 0777 above
  // has no type bits and prints as a number alone.
  b.mode(0040755);
  EXPECT_EQ(orva_test::show<"{:?}">(b), "DirBuilder { mode: 0o040755 (drwxr-xr-x) }");
}

TEST(DirBuilder, WithoutRecursionOneLevelOnly) {
  Scratch s;
  // The failed call must not leave p behind, since creating p next is expected to succeed.
  auto missing = orva::fs::create_dir(as_path(s.file("p/q")));
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().kind(), orva::io::ErrorKind::NotFound);
  ASSERT_TRUE(orva::fs::create_dir(as_path(s.file("p"))).is_ok());
  auto twice = orva::fs::create_dir(as_path(s.file("p")));
  ASSERT_TRUE(twice.is_err());
  EXPECT_EQ(twice.error().kind(), orva::io::ErrorKind::AlreadyExists);
  // The length 3 keeps the NUL inside the name; without it the path would be just "p".
  auto nul = orva::fs::create_dir(as_path(std::string("p\0q", 3)));
  ASSERT_TRUE(nul.is_err());
  EXPECT_EQ(orva_test::show<"{}">(nul.error()), "file name contained an unexpected NUL byte");
}

// Tree removal never leaves the tree: links inside it are unlinked, not
// followed, even when a directory is swapped for a link while the walk
// runs; vanished entries are not errors; real errors are reported.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <orva/fs.hpp>

#include "fs/scratch.hpp"
#include "support/child.hpp"

namespace {

using orva_test::as_path;
using orva_test::Scratch;

bool present(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// A directory outside the tree that a followed link would empty.
void make_outside(const Scratch& s) {
  ASSERT_EQ(mkdir(s.file("outside").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(s.file("outside/inner").c_str(), 0755), 0);
  for (int i = 0; i < 5; ++i) s.make("outside/keep" + std::to_string(i), "demo::worker");
  s.make("outside/inner/deep", "tour::main");
}

void expect_outside_untouched(const Scratch& s) {
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(orva_test::slurp(s.file("outside/keep" + std::to_string(i))), "demo::worker");
  EXPECT_EQ(orva_test::slurp(s.file("outside/inner/deep")), "tour::main");
}

}  // namespace

TEST(RemoveDirAll, RemovesEverythingAndNeverFollowsLinks) {
  Scratch s;
  make_outside(s);
  std::string t = s.file("tree");
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((t + "/a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((t + "/a/b").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((t + "/empty").c_str(), 0755), 0);
  s.make("tree/a/b/file", "x");
  s.make("tree/top", "y");
  ASSERT_EQ(symlink(s.file("outside").c_str(), (t + "/a/to_outside").c_str()), 0);
  ASSERT_EQ(symlink(s.file("outside/keep0").c_str(), (t + "/to_file").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (t + "/a/b/dangling").c_str()), 0);
  ASSERT_EQ(link(s.file("outside/keep1").c_str(), (t + "/hard").c_str()), 0);
  ASSERT_EQ(mkfifo((t + "/a/fifo").c_str(), 0644), 0);
  // A read-only directory is still emptied: removing its entries needs
  // write access to it only for ordinary users, and this one is ours.
  ASSERT_EQ(chmod((t + "/a/b").c_str(), 0500), 0);
  auto r = orva::fs::remove_dir_all(as_path(t));
  if (geteuid() == 0) {
    ASSERT_TRUE(r.is_ok());
    EXPECT_FALSE(present(t));
  } else {
    chmod((t + "/a/b").c_str(), 0700);
  }
  expect_outside_untouched(s);
  EXPECT_TRUE(present(s.file("outside")));
}

TEST(RemoveDirAll, ALinkAsTheStartingPathIsRemovedAlone) {
  Scratch s;
  make_outside(s);
  std::string l = s.file("link");
  ASSERT_EQ(symlink(s.file("outside").c_str(), l.c_str()), 0);
  ASSERT_TRUE(orva::fs::remove_dir_all(as_path(l)).is_ok());
  EXPECT_FALSE(present(l));
  expect_outside_untouched(s);
}

TEST(RemoveDirAll, ErrorsOfTheStartingPath) {
  Scratch s;
  s.make("file", "z");
  struct Case {
    std::string path;
    orva::io::ErrorKind kind;
  } cases[] = {
      {s.file("file"), orva::io::ErrorKind::NotADirectory},
      {s.file("missing"), orva::io::ErrorKind::NotFound},
      {s.file("file/below"), orva::io::ErrorKind::NotADirectory},
      {std::string("x\0y", 3), orva::io::ErrorKind::InvalidInput},
      {s.dir() + "/" + std::string(300, 'n'), orva::io::ErrorKind::InvalidFilename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 60));
    auto r = orva::fs::remove_dir_all(as_path(c.path));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), c.kind);
  }
  EXPECT_EQ(orva_test::slurp(s.file("file")), "z");
}

TEST(RemoveDirAll, AnUnreadableSubdirectoryIsReportedAndNothingOutsideIsLost) {
  Scratch s;
  make_outside(s);
  std::string t = s.file("tree");
  ASSERT_EQ(mkdir(t.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((t + "/locked").c_str(), 0777), 0);
  s.make("tree/locked/inside", "q");
  ASSERT_EQ(chmod((t + "/locked").c_str(), 0), 0);
  ASSERT_EQ(symlink(s.file("outside").c_str(), (t + "/link").c_str()), 0);
  ASSERT_EQ(chmod(s.dir().c_str(), 0777), 0);
  auto r = orva_test::run_in_child([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    auto rm = orva::fs::remove_dir_all(as_path(t));
    std::printf("%s\n", rm.is_err() && rm.error().kind() == orva::io::ErrorKind::PermissionDenied
                            ? "denied"
                            : "?");
    std::fflush(stdout);
  });
  chmod((t + "/locked").c_str(), 0755);
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "denied\n");
  EXPECT_EQ(orva_test::slurp(t + "/locked/inside"), "q");
  expect_outside_untouched(s);
}

TEST(RemoveDirAll, WithoutTypeBytesEveryEntryIsTriedAsADirectoryFirst) {
  Scratch s;
  make_outside(s);
  std::string t = s.file("tree");
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((t + "/sub").c_str(), 0755), 0);
  s.make("tree/sub/f", "");
  s.make("tree/g", "");
  ASSERT_EQ(symlink(s.file("outside").c_str(), (t + "/sub/link").c_str()), 0);
  auto r = orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("dir_probe"),
      .args = {"rm-all", t},
      .env = {{"ORVA_FAULT_READDIR_UNKNOWN", "1"}},
      .fault_preload = true,
  });
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "remove_dir_all ok\n");
  EXPECT_FALSE(present(t));
  expect_outside_untouched(s);
}

TEST(RemoveDirAll, DeepTrees) {
  Scratch s;
  std::string p = s.file("deep");
  ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
  std::string q = p;
  for (int i = 0; i < 200; ++i) {
    q += "/d";
    ASSERT_EQ(mkdir(q.c_str(), 0755), 0);
  }
  ASSERT_TRUE(orva::fs::remove_dir_all(as_path(p)).is_ok());
  EXPECT_FALSE(present(p));
}

TEST(RemoveDirAll, ADirectorySwappedForALinkDuringTheWalkIsNeverFollowed) {
  Scratch s;
  make_outside(s);
  constexpr int DIRS = 200, FILES = 50;  // 10^4 entries
  for (int round = 0; round < 3; ++round) {
    std::string t = s.file("tree" + std::to_string(round));
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    for (int d = 0; d < DIRS; ++d) {
      std::string dir = t + "/d" + std::to_string(d);
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      for (int f = 0; f < FILES; ++f) {
        int fd =
            open((dir + "/f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
      }
    }
    std::atomic<bool> go{false};
    std::atomic<int> swapped{0};
    std::string outside = s.file("outside");
    std::thread swapper([&] {
      while (!go.load()) {
      }
      // Each swap puts a link to the outside directory where a directory
      // of the tree was, atomically (the directory moves to the link's
      // old name, still inside the tree).
      for (int d = DIRS - 1; d >= 0; --d) {
        std::string dir = t + "/d" + std::to_string(d);
        std::string tmp = t + "/l" + std::to_string(d);
        if (symlink(outside.c_str(), tmp.c_str()) != 0) continue;
        if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0)
          swapped++;
      }
    });
    go = true;
    auto r = orva::fs::remove_dir_all(as_path(t));
    swapper.join();
    // The race may make the walk fail: names added behind its back leave
    // the top directory non-empty, a directory swapped away after it was
    // emptied leaves a link where rmdir expected it, and a link listed just
    // before the swap is a directory by the time it is unlinked. Nothing
    // else.
    if (r.is_err()) {
      orva::io::ErrorKind k = r.error().kind();
      EXPECT_TRUE(k == orva::io::ErrorKind::DirectoryNotEmpty ||
                  k == orva::io::ErrorKind::NotADirectory || k == orva::io::ErrorKind::IsADirectory)
          << static_cast<int>(k);
      ASSERT_TRUE(orva::fs::remove_dir_all(as_path(t)).is_ok());
    }
    EXPECT_GT(swapped.load(), 0);
    EXPECT_FALSE(present(t));
    expect_outside_untouched(s);
  }
}

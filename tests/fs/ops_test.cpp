// The by-path operations: renaming and linking (links themselves, never
// their targets), existence checks that tell NotFound from other errors,
// attribute changes with and without following a final link, directory
// handles, and the refusal of names with a NUL or past PATH_MAX.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <orva/fs.hpp>

#include "fs/scratch.hpp"
#include "support/child.hpp"
#include "support/render.hpp"

namespace {

using orva::io::ErrorKind;
using orva_test::as_path;
using orva_test::Scratch;

// Runs the library's by-path operations inside a Scratch directory and checks the result
// independently, through raw system calls, lst, link_text and file contents. Because lst does not
// follow a final link, a test can tell a change to a link from a change to its target; if its
// lstat fails, it records a failure and returns a zeroed record instead of stopping the test. Work
// that would alter the whole process, or that needs its system calls traced, runs in a child whose
// exit code and output are compared. Steps within a test often reuse the files of earlier steps.
struct stat lst(const std::string& p) {
  struct stat st = {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st;
}

// readlink writes no terminating NUL, so the string is built from the returned count. A failure
// gives "<error>", which then shows up in the comparison.
std::string link_text(const std::string& p) {
  char buf[PATH_MAX];
  ssize_t n = readlink(p.c_str(), buf, sizeof buf);
  return n < 0 ? "<error>" : std::string(buf, static_cast<size_t>(n));
}

}  // namespace

TEST(FsOps, RenameMovesAndReplaces) {
  Scratch s;
  std::string a = s.make("a", "first"), b = s.make("b", "second");
  ASSERT_TRUE(orva::fs::rename(as_path(a), as_path(b)).is_ok());
  EXPECT_EQ(orva_test::slurp(b), "first");
  EXPECT_EQ(orva_test::slurp(a), "<missing>");
  // The source name went away with the first rename, so repeating the same call must fail.
  auto gone = orva::fs::rename(as_path(a), as_path(b));
  ASSERT_TRUE(gone.is_err());
  EXPECT_EQ(gone.error().kind(), ErrorKind::NotFound);
}

TEST(FsOps, LinksAreMadeToTheLinkItselfAndTargetsStoredVerbatim) {
  Scratch s;
  std::string f = s.make("f", "z");
  ASSERT_TRUE(orva::fs::symlink(as_path("./f/../f"), as_path(s.file("sym"))).is_ok());
  EXPECT_EQ(link_text(s.file("sym")), "./f/../f");
  // A hard link to a symbolic link is a second name of the link.
  ASSERT_TRUE(orva::fs::hard_link(as_path(s.file("sym")), as_path(s.file("hard"))).is_ok());
  struct stat h = lst(s.file("hard")), l = lst(s.file("sym"));
  EXPECT_TRUE(S_ISLNK(h.st_mode));
  // Same inode and a count of 2 mean both names belong to the link. Had the call followed it, the
  // count of f would have risen to 2 instead of staying at 1.
  EXPECT_EQ(h.st_ino, l.st_ino);
  EXPECT_EQ(h.st_nlink, 2u);
  EXPECT_EQ(lst(f).st_nlink, 1u);
  // A dangling target is stored as well.
  ASSERT_TRUE(orva::fs::symlink(as_path("nowhere"), as_path(s.file("dangling"))).is_ok());
  // The name is taken by the link itself, so it counts as existing although its target does not.
  auto again = orva::fs::symlink(as_path("x"), as_path(s.file("dangling")));
  ASSERT_TRUE(again.is_err());
  EXPECT_EQ(again.error().kind(), ErrorKind::AlreadyExists);
}

TEST(FsOps, ExistsTellsNotFoundFromOtherErrors) {
  Scratch s;
  std::string f = s.make("f", "");
  ASSERT_EQ(symlink("nowhere", s.file("dangling").c_str()), 0);
  ASSERT_EQ(symlink("f", s.file("good").c_str()), 0);
  // This link points to itself, so resolving it can never finish and the kernel answers ELOOP.
  ASSERT_EQ(symlink("loop", s.file("loop").c_str()), 0);
  struct Case {
    std::string path;
    int result;  // 1 true, 0 false, else the expected errno
  } cases[] = {
      {f, 1},
      {s.dir(), 1},
      {s.file("good"), 1},
      {s.file("dangling"), 0},
      {s.file("missing"), 0},
      {s.file("f/under"), ENOTDIR},
      {s.file("loop"), ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Both functions must agree on every case. A dangling link is plain false, but a path that
    // runs through a regular file, f/under, is an error and not false.
    for (auto* fn : {&orva::fs::exists, &orva::fs::try_exists}) {
      auto r = fn(as_path(c.path));
      // Results 0 and 1 stand for booleans, so errno 1 (EPERM) cannot be used as an expected error
      // in this table.
      if (c.result <= 1) {
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(r.value(), c.result == 1);
      } else {
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().raw_os_error().value_or(-1), c.result);
      }
    }
  }
}

TEST(FsOps, PermissionsWithAndWithoutFollowing) {
  Scratch s;
  std::string f = s.make("f", "", 0600);
  ASSERT_EQ(symlink("f", s.file("link").c_str()), 0);
  ASSERT_TRUE(
      orva::fs::set_permissions(as_path(s.file("link")), orva::fs::Permissions::from_mode(0640))
          .is_ok());
  EXPECT_EQ(lst(f).st_mode & 07777, 0640u);
  // 0604 differs from the 0640 set just before, so a call that followed the link by mistake would
  // be visible in the mode of f.
  auto refused = orva::fs::set_permissions_nofollow(as_path(s.file("link")),
                                                    orva::fs::Permissions::from_mode(0604));
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error().raw_os_error().value_or(-1), ELOOP);
  EXPECT_EQ(lst(f).st_mode & 07777, 0640u);
  // Not following only matters for a final link: a regular file, and below a directory, are
  // changed as usual.
  ASSERT_TRUE(orva::fs::set_permissions_nofollow(as_path(f), orva::fs::Permissions::from_mode(0604))
                  .is_ok());
  EXPECT_EQ(lst(f).st_mode & 07777, 0604u);
  ASSERT_TRUE(
      orva::fs::set_permissions_nofollow(as_path(s.dir()), orva::fs::Permissions::from_mode(0750))
          .is_ok());
  EXPECT_EQ(lst(s.dir()).st_mode & 07777, 0750u);
}

TEST(FsOps, TimesWithAndWithoutFollowing) {
  Scratch s;
  std::string f = s.make("f", "");
  ASSERT_EQ(symlink("f", s.file("link").c_str()), 0);
  struct stat before = lst(f);
  // The 5 nanoseconds show that the fraction is passed on and not rounded away to whole seconds.
  orva::time::SystemTime t{orva::sys::pal::unix::time::Timespec{1234567890, 5}};
  // Only the modification time: the access time is left as it was.
  ASSERT_TRUE(
      orva::fs::set_times(as_path(s.file("link")), orva::fs::FileTimes().set_modified(t)).is_ok());
  struct stat after = lst(f);
  EXPECT_EQ(after.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(after.st_mtim.tv_nsec, 5);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
  orva::time::SystemTime u{orva::sys::pal::unix::time::Timespec{1000000000, 0}};
  ASSERT_TRUE(orva::fs::set_times_nofollow(as_path(s.file("link")),
                                           orva::fs::FileTimes().set_accessed(u).set_modified(u))
                  .is_ok());
  // The link now carries 1000000000 while the file keeps the 1234567890 set earlier through that
  // same link, so the two calls reached different inodes.
  EXPECT_EQ(lst(s.file("link")).st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(lst(f).st_mtim.tv_sec, 1234567890);
}

TEST(FsOps, OwnersLeftAsTheyAreWhenAbsent) {
  Scratch s;
  std::string f = s.make("f", "");
  ASSERT_EQ(symlink("f", s.file("link").c_str()), 0);
  struct stat st = lst(f);
  ASSERT_TRUE(orva::fs::chown(as_path(f), orva::None, orva::None).is_ok());
  // Giving a file the owner it already has is allowed to ordinary users, so these calls need no
  // privileges.
  ASSERT_TRUE(orva::fs::chown(as_path(f), st.st_uid, orva::None).is_ok());
  ASSERT_TRUE(orva::fs::lchown(as_path(s.file("link")), orva::None, st.st_gid).is_ok());
  auto file = orva::fs::File::open(as_path(f));
  ASSERT_TRUE(file.is_ok());
  ASSERT_TRUE(orva::fs::fchown(file.value(), st.st_uid, st.st_gid).is_ok());
  EXPECT_EQ(lst(f).st_uid, st.st_uid);
  EXPECT_EQ(lst(f).st_gid, st.st_gid);
  // Only a privileged process may give a file to another user, hence the check before foreign ids
  // are used.
  if (geteuid() == 0) {
    ASSERT_TRUE(orva::fs::lchown(as_path(s.file("link")), 4242, 4343).is_ok());
    EXPECT_EQ(lst(s.file("link")).st_uid, 4242u);
    EXPECT_EQ(lst(f).st_uid, st.st_uid);  // the target is not the link
  }
  // Even with both ids absent the path is still looked up, so a missing file is reported and the
  // call is not skipped as having nothing to do.
  auto missing = orva::fs::chown(as_path(s.file("missing")), orva::None, orva::None);
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

TEST(FsOps, FifosAndChroot) {
  Scratch s;
  // umask and chroot act on the whole process, and the new root would break the absolute paths of
  // later tests, so both stay in a child.
  auto r = orva_test::run_in_child([&] {
    umask(0);
    auto made = orva::fs::mkfifo(as_path(s.file("fifo")), 0604);
    struct stat st;
    // A gtest assertion in the child would not count in the parent; exit code 3 carries the
    // failure across instead.
    if (made.is_err() || lstat(s.file("fifo").c_str(), &st) != 0) _exit(3);
    std::printf("%d %o\n", S_ISFIFO(st.st_mode), st.st_mode & 07777);
    // The file has to be made before chroot, because the absolute scratch path no longer resolves
    // afterwards; it is then read back as /inside.
    s.make("inside", "jail");
    auto c = orva::fs::chroot(as_path(s.dir()));
    if (c.is_ok())
      std::printf("chroot %s\n", orva_test::slurp("/inside").c_str());
    else
      std::printf("chroot err %d\n", c.error().raw_os_error().value_or(-1));
    // Output to a pipe or file is buffered, so it is flushed before the child ends.
    std::fflush(stdout);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  // With the umask cleared the fifo keeps 0604 exactly. An ordinary user gets errno 1, EPERM, from
  // chroot.
  EXPECT_EQ(r.out, std::string("1 604\n") + (geteuid() == 0 ? "chroot jail\n" : "chroot err 1\n"));
}

TEST(FsOps, DirectoryHandlesOpenRelativeToThemselves) {
  Scratch s;
  ASSERT_EQ(mkdir(s.file("d").c_str(), 0755), 0);
  s.make("d/inner", "relative");
  auto d = orva::fs::Dir::open(as_path(s.file("d")));
  ASSERT_TRUE(d.is_ok());
  int fl = fcntl(d.value().as_raw_fd(), F_GETFD);
  EXPECT_TRUE(fl & FD_CLOEXEC);
  // The name resolves against the handle, not the working directory. Reading 8 bytes, the length
  // of "relative", confirms that d/inner was opened.
  auto f = d.value().open_file(as_path("inner"));
  ASSERT_TRUE(f.is_ok());
  char buf[16];
  EXPECT_EQ(read(f.value().as_raw_fd(), buf, sizeof buf), 8);
  auto created = d.value().open_file_with(as_path("made"),
                                          orva::fs::OpenOptions().write(true).create_new(true));
  ASSERT_TRUE(created.is_ok());
  EXPECT_EQ(orva_test::slurp(s.file("d/made")), "");
  EXPECT_EQ(orva_test::show<"{:?}">(d.value()),
            "Dir { fd: " + std::to_string(d.value().as_raw_fd()) + ", path: \"" + s.file("d") +
                "\", read: true, write: false }");
  auto not_dir = orva::fs::Dir::open(as_path(s.file("d/inner")));
  ASSERT_TRUE(not_dir.is_err());
  EXPECT_EQ(not_dir.error().kind(), ErrorKind::NotADirectory);
  // Default options select no access, and directories are refused with the same message as files.
  auto bad = orva::fs::Dir::open_with(as_path(s.file("d")), orva::fs::OpenOptions());
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(orva_test::show<"{}">(bad.error()),
            "must specify at least one of read, write, or append access");
}

TEST(FsOps, RemovingSingleNames) {
  Scratch s;
  std::string f = s.make("f", "");
  ASSERT_EQ(mkdir(s.file("d").c_str(), 0755), 0);
  s.make("d/x", "");
  // The refusals come first because they need f and the non-empty d intact. The successful
  // removals then have to take d/x before d.
  auto file_as_dir = orva::fs::remove_dir(as_path(f));
  ASSERT_TRUE(file_as_dir.is_err());
  EXPECT_EQ(file_as_dir.error().kind(), ErrorKind::NotADirectory);
  auto full = orva::fs::remove_dir(as_path(s.file("d")));
  ASSERT_TRUE(full.is_err());
  EXPECT_EQ(full.error().kind(), ErrorKind::DirectoryNotEmpty);
  auto dir_as_file = orva::fs::remove_file(as_path(s.file("d")));
  ASSERT_TRUE(dir_as_file.is_err());
  EXPECT_EQ(dir_as_file.error().kind(), ErrorKind::IsADirectory);
  ASSERT_TRUE(orva::fs::remove_file(as_path(f)).is_ok());
  ASSERT_TRUE(orva::fs::remove_file(as_path(s.file("d/x"))).is_ok());
  ASSERT_TRUE(orva::fs::remove_dir(as_path(s.file("d"))).is_ok());
}

TEST(FsOps, NamesWithANulOrBeyondPathMaxAreRefused) {
  Scratch s;
  // The length 9 counts the NUL in the middle (4 + 1 + 4); without it the string would stop at
  // "tour".
  std::string nul("tour\0main", 9);
  // The x run alone is PATH_MAX bytes long, so the path is over the limit however short the
  // scratch directory's name is.
  std::string huge = s.dir() + "/" + std::string(PATH_MAX, 'x');
  // A real file serves as the other argument of rename and hard_link, so the bad name is the only
  // reason for them to fail.
  std::string ok = s.make("ok", "");
  using Op = std::function<orva::io::Result<void>(orva::path::Path)>;
  auto perm = orva::fs::Permissions::from_mode(0644);
  // Wraps each operation as a function of one path, with any second argument already bound, so one
  // loop can feed both bad names to all of them.
  struct Named {
    const char* what;
    Op op;
  } ops[] = {
      {"remove_file", [](auto p) { return orva::fs::remove_file(p); }},
      {"remove_dir", [](auto p) { return orva::fs::remove_dir(p); }},
      {"create_dir", [](auto p) { return orva::fs::create_dir(p); }},
      {"create_dir_all", [](auto p) { return orva::fs::create_dir_all(p); }},
      {"rename from", [&](auto p) { return orva::fs::rename(p, as_path(s.file("t"))); }},
      {"rename to", [&](auto p) { return orva::fs::rename(as_path(ok), p); }},
      {"hard_link", [&](auto p) { return orva::fs::hard_link(as_path(ok), p); }},
      {"symlink", [&](auto p) { return orva::fs::symlink(p, as_path(s.file("l"))); }},
      {"set_permissions", [&](auto p) { return orva::fs::set_permissions(p, perm); }},
      {"set_permissions_nofollow",
       [&](auto p) { return orva::fs::set_permissions_nofollow(p, perm); }},
      {"chown", [](auto p) { return orva::fs::chown(p, orva::None, orva::None); }},
      {"mkfifo", [](auto p) { return orva::fs::mkfifo(p, 0644); }},
      {"write", [](auto p) { return orva::fs::write(p, orva::Bytes("x", 1)); }},
  };
  for (const Named& n : ops) {
    SCOPED_TRACE(n.what);
    auto a = n.op(as_path(nul));
    ASSERT_TRUE(a.is_err());
    EXPECT_EQ(orva_test::show<"{}">(a.error()), "file name contained an unexpected NUL byte");
    auto b = n.op(as_path(huge));
    ASSERT_TRUE(b.is_err());
    EXPECT_EQ(b.error().raw_os_error().value_or(-1), ENAMETOOLONG);
  }
  // Nothing was created on the way.
  auto rd = orva::fs::read_dir(as_path(s.dir()));
  ASSERT_TRUE(rd.is_ok());
  int n = 0;
  while (rd.value().next()) ++n;
  // The one entry is "ok": neither "t" nor "l" appeared, and the renames left the file in place.
  EXPECT_EQ(n, 1);
}

TEST(FsOps, ReadLinkAsksAgainWithABufferAtLeastTwiceAsLarge) {
  Scratch s;
  // A result shorter than the buffer is known to be complete. 255 bytes fit in 256 with one to
  // spare, but 256 bytes fill it and might have been cut, so a second call with 512 is needed.
  struct Case {
    size_t len;
    std::vector<size_t> sizes;  // the buffer of each readlink call
  } cases[] = {
      {255, {256}},
      {256, {256, 512}},
      {600, {256, 512, 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    std::string link = s.file("l" + std::to_string(c.len));
    ASSERT_EQ(symlink(std::string(c.len, 't').c_str(), link.c_str()), 0);
    auto r = orva_test::run_child(orva_test::ChildSpec{
        .program = orva_test::program_path("dir_probe"),
        .args = {"readlink", link},
        .env = {{"ORVA_FAULT_CALL_TRACE", "1"}},
        .fault_preload = true,
    });
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, "read_link " + std::to_string(c.len) + "\n");
    // One line per call, with the count readlink returns: the smaller of buffer and target. For
    // 600 these are 256, 512 and finally 600 out of 1024.
    std::string expected;
    for (size_t n : c.sizes)
      expected += "readlink " + link + " " + std::to_string(n) + " = " +
                  std::to_string(std::min(n, c.len)) + "\n";
    std::string calls;
    // Picks the readlink lines out of the child's stderr and passes over anything else there.
    // Order and number are kept, so an extra or missing call fails the comparison.
    for (size_t at = r.err.find("readlink "); at != std::string::npos;
         at = r.err.find("readlink ", at + 1))
      calls += r.err.substr(at, r.err.find('\n', at) + 1 - at);
    EXPECT_EQ(calls, expected);
  }
}

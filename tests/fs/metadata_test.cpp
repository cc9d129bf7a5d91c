// Metadata against the kernel's own answers: every stat field compared with
// fstat/stat/lstat, and the creation time with a direct statx call.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <orva/fs.hpp>

#include "fs/scratch.hpp"
#include "support/render.hpp"

namespace {

using orva::fs::File;
using orva::fs::Metadata;
using orva::io::ErrorKind;
using orva_test::as_path;
using orva_test::Scratch;

// The caller fills st through the stat call that matches the way m was obtained: by descriptor,
// following links, or not following them. The checks are EXPECTs, so one run reports each field
// that differs.
void expect_matches(const Metadata& m, const struct stat64& st) {
  EXPECT_EQ(m.dev(), st.st_dev);
  EXPECT_EQ(m.ino(), st.st_ino);
  EXPECT_EQ(m.nlink(), st.st_nlink);
  EXPECT_EQ(m.mode(), st.st_mode);
  EXPECT_EQ(m.uid(), st.st_uid);
  EXPECT_EQ(m.gid(), st.st_gid);
  EXPECT_EQ(m.rdev(), st.st_rdev);
  // The size and block fields are signed in struct stat64 but unsigned in Metadata, hence the
  // casts.
  EXPECT_EQ(m.len(), static_cast<orva::u64>(st.st_size));
  EXPECT_EQ(m.blksize(), static_cast<orva::u64>(st.st_blksize));
  EXPECT_EQ(m.blocks(), static_cast<orva::u64>(st.st_blocks));
  EXPECT_EQ(m.atime(), st.st_atim.tv_sec);
  EXPECT_EQ(m.atime_nsec(), st.st_atim.tv_nsec);
  EXPECT_EQ(m.mtime(), st.st_mtim.tv_sec);
  EXPECT_EQ(m.mtime_nsec(), st.st_mtim.tv_nsec);
  EXPECT_EQ(m.ctime(), st.st_ctim.tv_sec);
  EXPECT_EQ(m.ctime_nsec(), st.st_ctim.tv_nsec);
  // permissions() keeps the whole mode, file type bits included, so it is compared without a mask.
  EXPECT_EQ(m.permissions().mode(), st.st_mode);
}

TEST(Metadata, MatchesTheStatFamily) {
  Scratch s;
  std::string p = s.make("f", "hello", 0640);
  ASSERT_EQ(symlink(p.c_str(), s.file("link").c_str()), 0);
  struct stat64 st;

  auto f = File::open(as_path(p)).take_value();
  ASSERT_EQ(fstat64(f.as_raw_fd(), &st), 0);
  expect_matches(f.metadata().value(), st);

  auto m = orva::fs::metadata(as_path(s.file("link")));
  ASSERT_TRUE(m.is_ok());
  // stat64 follows the link as metadata does, so both describe the target, and the length 5 is
  // that of "hello".
  ASSERT_EQ(stat64(s.file("link").c_str(), &st), 0);
  expect_matches(m.value(), st);
  EXPECT_TRUE(m.value().is_file());
  EXPECT_EQ(m.value().len(), 5u);

  auto l = orva::fs::symlink_metadata(as_path(s.file("link")));
  ASSERT_TRUE(l.is_ok());
  // lstat64 overwrites st with the link's own record, which has a different inode and type from
  // the target's.
  ASSERT_EQ(lstat64(s.file("link").c_str(), &st), 0);
  expect_matches(l.value(), st);
  EXPECT_TRUE(l.value().is_symlink());
  EXPECT_FALSE(l.value().is_file());

  // Devices: the device numbers are recombined in the C library's layout.
  auto null = orva::fs::metadata("/dev/null");
  ASSERT_TRUE(null.is_ok());
  // A device node gives rdev a meaningful value, which the regular file and the link above do not.
  ASSERT_EQ(stat64("/dev/null", &st), 0);
  expect_matches(null.value(), st);
  EXPECT_TRUE(null.value().file_type().is_char_device());
}

TEST(Metadata, Errors) {
  Scratch s;
  auto m = orva::fs::metadata(as_path(s.file("missing")));
  ASSERT_TRUE(m.is_err());
  EXPECT_EQ(m.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(m.error().raw_os_error().value_or(0), ENOENT);
  // "plain" is a regular file used as a directory, so the lookup ends in ENOTDIR and not ENOENT.
  std::string under = s.make("plain", "") + "/x";
  EXPECT_EQ(orva::fs::symlink_metadata(as_path(under)).error().kind(), ErrorKind::NotADirectory);
  // The length 3 keeps the zero byte inside the string. As a C string the path would end there and
  // name "a", so it has to be refused.
  std::string nul("a\0b", 3);
  auto n = orva::fs::metadata(as_path(nul));
  EXPECT_EQ(orva_test::show<"{}">(n.error()), "file name contained an unexpected NUL byte");
  // A dangling link: metadata follows it and fails, symlink_metadata does not.
  ASSERT_EQ(symlink("nowhere", s.file("dangling").c_str()), 0);
  EXPECT_EQ(orva::fs::metadata(as_path(s.file("dangling"))).error().kind(), ErrorKind::NotFound);
  EXPECT_TRUE(orva::fs::symlink_metadata(as_path(s.file("dangling"))).value().is_symlink());
}

TEST(Metadata, FileTypes) {
  Scratch s;
  ASSERT_EQ(mkfifo(s.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(s.file("dir").c_str(), 0700), 0);
  // Binding a Unix socket to a path creates the socket entry that the table below looks up.
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  std::string sp = s.file("sock");
  // sun_path is a fixed array and the copy includes the terminator, so the path must be strictly
  // shorter than the array.
  ASSERT_LT(sp.size(), sizeof addr.sun_path);
  memcpy(addr.sun_path, sp.c_str(), sp.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing the socket does not remove its name, so the entry stays for the checks.
  close(sock);

  struct Case {
    std::string path;
    // The flags follow this order in the rows, and each row sets exactly one, so a type that
    // answers to two tests fails. No row is a link; those are covered by the other tests.
    bool dir, file, link, fifo, sock, chr;
  } cases[] = {
      {s.file("dir"), true, false, false, false, false, false},
      {s.make("f", ""), false, true, false, false, false, false},
      {s.file("fifo"), false, false, false, true, false, false},
      {sp, false, false, false, false, true, false},
      {"/dev/null", false, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The entry itself is examined, without following links.
    auto m = orva::fs::symlink_metadata(as_path(c.path));
    ASSERT_TRUE(m.is_ok());
    auto t = m.value().file_type();
    EXPECT_EQ(t.is_dir(), c.dir);
    EXPECT_EQ(m.value().is_dir(), c.dir);
    EXPECT_EQ(t.is_file(), c.file);
    EXPECT_EQ(t.is_symlink(), c.link);
    EXPECT_EQ(t.is_fifo(), c.fifo);
    EXPECT_EQ(t.is_socket(), c.sock);
    EXPECT_EQ(t.is_char_device(), c.chr);
    EXPECT_FALSE(t.is_block_device());
  }
}

// The kernel's own creation-time answer for a path.
struct Birth {
  // When this is false, t holds no usable time and must not be compared.
  bool reported;
  struct statx_timestamp t;
};
// statx can succeed without supplying a birth time; only the returned mask tells. The call follows
// links, as metadata does.
Birth statx_birth(const char* path) {
  struct statx b {};
  EXPECT_EQ(statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &b), 0);
  return Birth{(b.stx_mask & STATX_BTIME) != 0, b.stx_btime};
}

TEST(Metadata, CreatedFollowsTheKernelsMask) {
  Scratch s;
  std::string p = s.make("f", "x");
  // The paths lie on different kinds of filesystem, so the loop can meet both answers. Which
  // branch a path takes is decided by the kernel's reply at run time.
  const char* paths[] = {p.c_str(), "/proc/self/status", "/dev/null", "/"};
  int seen_missing = 0, seen_present = 0;
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    Birth want = statx_birth(path);
    auto c = orva::fs::metadata(as_path(path)).value().created();
    if (want.reported) {
      // This is counted but not asserted, because whether a disk filesystem keeps birth times
      // depends on the machine.
      ++seen_present;
      ASSERT_TRUE(c.is_ok()) << orva_test::show<"{:?}">(c.error());
      EXPECT_EQ(c.value().t.tv_sec, want.t.tv_sec);
      EXPECT_EQ(c.value().t.tv_nsec, want.t.tv_nsec);
    } else {
      ++seen_missing;
      ASSERT_TRUE(c.is_err());
      // A filesystem without birth times is reported as Unsupported, with a message that differs
      // from the one given when there was no statx data at all.
      EXPECT_EQ(c.error().kind(), ErrorKind::Unsupported);
      EXPECT_EQ(orva_test::show<"{}">(c.error()),
                "creation time is not available for the filesystem");
    }
  }
  // procfs keeps no birth times, so the "for the filesystem" branch ran.
  EXPECT_GT(seen_missing, 0);
  (void)seen_present;
}

TEST(Metadata, InvalidTimestamps) {
  Scratch s;
  auto m = orva::fs::metadata(as_path(s.make("f", ""))).value();
  // The attributes are copied into a, so the edits below leave m as it was read.
  orva::sys::fs::unix::FileAttr a = m.as_inner();
  // Valid nanoseconds run from 0 to 999999999. The two values used here are the first one above
  // that range and the first one below it.
  a.stat.st_mtime_nsec = 1000000000;
  a.stat.st_atime_nsec = -1;
  Metadata bad(a);
  for (int which = 0; which < 2; ++which) {
    auto r = which == 0 ? bad.modified() : bad.accessed();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(orva_test::show<"{}">(r.error()), "invalid timestamp");
  }
  // The mask has the birth-time bit set, so created() goes on to the time itself: 5 seconds is
  // fine, but 1000000000 ns is one too many.
  a.statx_extra_fields = orva::sys::fs::unix::StatxExtraFields{0xFFF, {5, 1000000000}};
  EXPECT_EQ(orva_test::show<"{}">(Metadata(a).created().error()), "invalid timestamp");
  // Without the statx fields there is no mask to consult, which is the state after a plain stat.
  // The two bad times stay in a, so the debug output below has none of the three times to print.
  a.statx_extra_fields = orva::None;
  EXPECT_EQ(orva_test::show<"{}">(Metadata(a).created().error()),
            "creation time is not available on this platform currently");
  // Debug leaves out what cannot be read.
  EXPECT_EQ(
      orva_test::show<"{:?}">(Metadata(a)),
      "Metadata { file_type: FileType { is_file: true, is_dir: false, is_symlink: false, .. }, "
      "permissions: Permissions(FilePermissions { mode: 0o100644 (-rw-r--r--) }), len: 0, .. }");
}

TEST(Metadata, DebugForm) {
  Scratch s;
  std::string p = s.make("f", "12345", 0644);
  auto m = orva::fs::metadata(as_path(p)).value();
  struct stat64 st;
  ASSERT_EQ(stat64(p.c_str(), &st), 0);
  // Builds the debug text of a time from raw seconds and nanoseconds, so the expected string does
  // not depend on the library's own formatting.
  auto ts = [](const struct timespec& t) {
    return "SystemTime { tv_sec: " + std::to_string(t.tv_sec) +
           ", tv_nsec: " + std::to_string(t.tv_nsec) + " }";
  };
  std::string want =
      "Metadata { file_type: FileType { is_file: true, is_dir: false, is_symlink: false, .. }, "
      "permissions: Permissions(FilePermissions { mode: 0o100644 (-rw-r--r--) }), len: 5, "
      "modified: " +
      ts(st.st_mtim) + ", accessed: " + ts(st.st_atim);
  // The created field is expected only where the kernel reports a birth time, so the wanted text
  // is put together at run time.
  Birth b = statx_birth(p.c_str());
  if (b.reported) {
    // The statx timestamp is a different struct, so its two numbers are moved into a timespec for
    // ts.
    struct timespec bt {
      b.t.tv_sec, b.t.tv_nsec
    };
    want += ", created: " + ts(bt);
  }
  want += ", .. }";
  EXPECT_EQ(orva_test::show<"{:?}">(m), want);
}

}  // namespace

// Opening through the options record: the access mode the kernel sees
// (F_GETFL), the creation behaviour on real files, and the two validation
// errors, which come before any system call (nothing is created).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <orva/fs.hpp>

#include "fs/scratch.hpp"
#include "support/render.hpp"

namespace {

using orva::fs::File;
using orva::fs::OpenOptions;
using orva::io::ErrorKind;
using orva_test::as_path;
using orva_test::Scratch;

// Each table-driven test turns a row of switches into an options record with options_of, opens a
// path inside its own Scratch directory and compares the outcome with the row. Successful opens
// are judged by asking the kernel about the descriptor, refused ones by the error's kind, tag and
// text. The remaining tests chain the setters directly and look at file contents, modes or the
// printed form. Cases within one test may build on files left by earlier steps, so their order
// matters.
constexpr const char* kRequiresWrite =
    "creating or truncating a file requires write or append access";
constexpr const char* kNoAccess = "must specify at least one of read, write, or append access";

struct Switches {
  bool read, write, append, truncate, create, create_new;
};

// Every switch is set explicitly, false ones included, so a row describes the whole state whatever
// the defaults are. The value of the chain is dropped and o is returned, which relies on the
// setters changing the object in place.
OpenOptions options_of(const Switches& s) {
  OpenOptions o;
  o.read(s.read)
      .write(s.write)
      .append(s.append)
      .truncate(s.truncate)
      .create(s.create)
      .create_new(s.create_new);
  return o;
}

struct AccessCase {
  const char* name;
  Switches sw;
  int flags;  // O_ACCMODE | O_APPEND bits from F_GETFL
};

// Append implies write access: alone it gives O_WRONLY, with read it gives O_RDWR, and adding
// write changes nothing. The last row may combine append with truncate only because create_new is
// set; without it the same pair is refused in kRejects.
const AccessCase kAccess[] = {
    {"read", {true, false, false, false, false, false}, O_RDONLY},
    {"write", {false, true, false, false, false, false}, O_WRONLY},
    {"read_write", {true, true, false, false, false, false}, O_RDWR},
    {"append", {false, false, true, false, false, false}, O_WRONLY | O_APPEND},
    {"write_append", {false, true, true, false, false, false}, O_WRONLY | O_APPEND},
    {"read_append", {true, false, true, false, false, false}, O_RDWR | O_APPEND},
    {"read_write_append", {true, true, true, false, false, false}, O_RDWR | O_APPEND},
    {"append_create_new_truncate", {false, false, true, true, false, true}, O_WRONLY | O_APPEND},
};

TEST(OpenOptions, AccessModeReachesTheKernel) {
  for (const auto& c : kAccess) {
    SCOPED_TRACE(c.name);
    Scratch s;
    // These rows never set create, so a row without create_new needs a file that exists, while
    // create_new needs a name that is still free.
    std::string p = c.sw.create_new ? s.file("f") : s.make("f", "abc");
    auto f = options_of(c.sw).open(as_path(p));
    ASSERT_TRUE(f.is_ok()) << orva_test::show<"{:?}">(f.error());
    int fl = fcntl(f.value().as_raw_fd(), F_GETFL);
    // The mask drops other status bits the kernel may report. O_RDONLY is 0 on Linux, so the
    // access mode can only be checked by comparing the whole masked value, not by testing a bit.
    EXPECT_EQ(fl & (O_ACCMODE | O_APPEND), c.flags);
    EXPECT_EQ(fcntl(f.value().as_raw_fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
}

struct RejectCase {
  const char* name;
  Switches sw;
  const char* message;
};

// Only the row with no switch at all gets kNoAccess; a creation switch without any access already
// yields kRequiresWrite. Truncating together with append is refused even when write is also on, as
// the last row shows.
const RejectCase kRejects[] = {
    {"nothing", {false, false, false, false, false, false}, kNoAccess},
    {"create_only", {false, false, false, false, true, false}, kRequiresWrite},
    {"truncate_only", {false, false, false, true, false, false}, kRequiresWrite},
    {"create_new_only", {false, false, false, false, false, true}, kRequiresWrite},
    {"read_create", {true, false, false, false, true, false}, kRequiresWrite},
    {"read_truncate", {true, false, false, true, false, false}, kRequiresWrite},
    {"append_truncate", {false, false, true, true, false, false}, kRequiresWrite},
    {"append_truncate_create", {false, false, true, true, true, false}, kRequiresWrite},
    {"write_append_truncate", {false, true, true, true, false, false}, kRequiresWrite},
};

TEST(OpenOptions, InvalidCombinationsFailBeforeAnySystemCall) {
  for (const auto& c : kRejects) {
    SCOPED_TRACE(c.name);
    Scratch s;
    std::string p = s.file("never");
    auto f = options_of(c.sw).open(as_path(p));
    ASSERT_TRUE(f.is_err());
    EXPECT_EQ(f.error().kind(), ErrorKind::InvalidInput);
    // A Custom error is built by the library and carries its own message, unlike one made from an
    // errno.
    EXPECT_EQ(f.error().tag(), orva::io::Error::Tag::Custom);
    EXPECT_EQ(orva_test::show<"{}">(f.error()), c.message);
    EXPECT_EQ(orva_test::show<"{:?}">(f.error()),
              std::string("Custom { kind: InvalidInput, error: \"") + c.message + "\" }");
    struct stat st;
    // For the rows with create or create_new, an open that got through would have left this name
    // behind.
    EXPECT_EQ(lstat(p.c_str(), &st), -1) << "the option check must come before open";
  }
}

TEST(OpenOptions, CreationSwitchesOnRealFiles) {
  Scratch s;
  // create_new wins over create and truncate: O_CREAT | O_EXCL without O_TRUNC.
  std::string existing = s.make("existing", "keep me");
  auto excl = OpenOptions().write(true).create_new(true).truncate(true).create(true).open(
      as_path(existing));
  ASSERT_TRUE(excl.is_err());
  EXPECT_EQ(excl.error().kind(), ErrorKind::AlreadyExists);
  // The fallback 0 differs from EEXIST, so an error without an OS code fails here as well.
  EXPECT_EQ(excl.error().raw_os_error().value_or(0), EEXIST);
  EXPECT_EQ(orva_test::slurp(existing), "keep me");

  auto fresh =
      OpenOptions().write(true).create_new(true).truncate(true).open(as_path(s.file("fresh")));
  ASSERT_TRUE(fresh.is_ok());
  EXPECT_EQ(orva_test::slurp(s.file("fresh")), "");

  // Without create a missing file is NotFound.
  auto missing = OpenOptions().write(true).open(as_path(s.file("missing")));
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);

  // create alone keeps the content; truncate empties it.
  auto keep = OpenOptions().write(true).create(true).open(as_path(existing));
  ASSERT_TRUE(keep.is_ok());
  EXPECT_EQ(orva_test::slurp(existing), "keep me");
  auto trunc = OpenOptions().write(true).truncate(true).open(as_path(existing));
  ASSERT_TRUE(trunc.is_ok());
  EXPECT_EQ(orva_test::slurp(existing), "");

  // Appending writes go to the end whatever the position.
  std::string log = s.make("log", "ab");
  auto app = OpenOptions().append(true).open(as_path(log));
  ASSERT_TRUE(app.is_ok());
  // Going back to the start makes the check meaningful: a plain write at offset 0 would leave
  // "cd", while the append flag gives "abcd".
  ASSERT_TRUE(app.value().seek(orva::io::SeekFrom::Start(0)).is_ok());
  ASSERT_TRUE(app.value().write(orva::Bytes("cd", 2)).is_ok());
  EXPECT_EQ(orva_test::slurp(log), "abcd");
}

TEST(OpenOptions, CreationModeAndCustomFlags) {
  Scratch s;
  // The umask is fixed because an inherited one such as 077 would turn 0640 into 0600; 022 leaves
  // it whole. It belongs to the process, so it is restored before the first ASSERT can leave the
  // test.
  mode_t old = umask(022);
  auto f = OpenOptions().write(true).create(true).mode(0640).open(as_path(s.file("m")));
  umask(old);
  ASSERT_TRUE(f.is_ok());
  struct stat st;
  ASSERT_EQ(stat(s.file("m").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Access-mode bits in custom_flags are ignored: the switches decide.
  s.make("r", "x");
  auto ro = OpenOptions().read(true).custom_flags(O_WRONLY).open(as_path(s.file("r")));
  ASSERT_TRUE(ro.is_ok());
  EXPECT_EQ(fcntl(ro.value().as_raw_fd(), F_GETFL) & O_ACCMODE, O_RDONLY);

  // Other custom flags reach the kernel: O_NOFOLLOW refuses a final link.
  ASSERT_EQ(symlink(s.file("r").c_str(), s.file("link").c_str()), 0);
  auto nofollow = OpenOptions().read(true).custom_flags(O_NOFOLLOW).open(as_path(s.file("link")));
  ASSERT_TRUE(nofollow.is_err());
  EXPECT_EQ(nofollow.error().raw_os_error().value_or(0), ELOOP);
  // The same link opens without the flag, which shows that ELOOP came from O_NOFOLLOW and not from
  // a broken link.
  EXPECT_TRUE(OpenOptions().read(true).open(as_path(s.file("link"))).is_ok());
}

TEST(OpenOptions, PathsWithNulAndLongPaths) {
  Scratch s;
  // The NUL is added as a counted string, since a C string literal would end at it. The longer
  // variant passes 384 bytes and so covers the heap copy too.
  std::string bad = s.file("a") + std::string(1, '\0') + "b";
  for (std::string p : {bad, bad + std::string(400, 'x')}) {
    auto f = File::create(as_path(p));
    ASSERT_TRUE(f.is_err());
    EXPECT_EQ(f.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(orva_test::show<"{}">(f.error()), "file name contained an unexpected NUL byte");
  }
  struct stat st;
  // Had the name been cut at the NUL, a file called "a" would exist now.
  EXPECT_EQ(lstat(s.file("a").c_str(), &st), -1);

  // 383 and 384 bytes: stack buffer and heap copy behave alike.
  for (size_t total : {383u, 384u, 1000u}) {
    std::string p = s.dir() + "/t" + std::to_string(total) + "/";
    ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
    std::string rel;
    // Fills the path to exactly total bytes with components short enough for the file system. With
    // a 30-byte p and total 383, room runs 353, 253, 153, 53: three directories of 100 bytes
    // including the slash, then a 53-byte file name. A room of exactly 100 goes to the file name,
    // so that name is never empty.
    while (p.size() + rel.size() < total) {
      size_t room = total - p.size() - rel.size();
      if (room > 100) {
        rel += std::string(99, 'd') + "/";
        ASSERT_EQ(mkdir((p + rel).c_str(), 0755), 0);
      } else {
        rel += std::string(room, 'f');
      }
    }
    std::string full = p + rel;
    ASSERT_EQ(full.size(), total);
    auto f = File::create(as_path(full));
    ASSERT_TRUE(f.is_ok()) << total;
    ASSERT_EQ(stat(full.c_str(), &st), 0);
  }
}

TEST(OpenOptions, DebugForm) {
  OpenOptions o;
  EXPECT_EQ(
      orva_test::show<"{:?}">(o),
      "OpenOptions { read: false, write: false, append: false, truncate: false, create: false, "
      "create_new: false, custom_flags: 0, mode: 0o000666 }");
  // This mode includes the regular-file type bits (0100000), and the symbolic form appears after
  // the octal one; the default 0666 has no type bits and prints in octal alone.
  o.read(true).append(true).create_new(true).custom_flags(-8).mode(0100755);
  EXPECT_EQ(orva_test::show<"{:?}">(o),
            "OpenOptions { read: true, write: false, append: true, truncate: false, create: false, "
            "create_new: true, custom_flags: -8, mode: 0o100755 (-rwxr-xr-x) }");
}

}  // namespace

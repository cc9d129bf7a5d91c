// Listing directories: every name but "." and "..", types from the entry's
// type byte (or from fstatat64 when the file system leaves it 0), metadata
// that does not follow links, entries that outlive their iterator, and the
// errors of missing, unreadable and vanishing directories.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <orva/fs.hpp>

#include "fs/scratch.hpp"
#include "support/child.hpp"
#include "support/render.hpp"

namespace {

using orva_test::as_path;
using orva_test::Scratch;

std::string name_of(const orva::fs::DirEntry& e) {
  orva::Bytes b = e.file_name_ref().as_encoded_bytes();
  return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}

std::string text(const orva::path::PathBuf& p) {
  orva::Bytes b = p.as_path().as_bytes();
  return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}

std::vector<orva::fs::DirEntry> entries(const std::string& dir) {
  std::vector<orva::fs::DirEntry> out;
  auto rd = orva::fs::read_dir(as_path(dir));
  EXPECT_TRUE(rd.is_ok());
  if (rd.is_err()) return out;
  while (auto e = rd.value().next()) {
    EXPECT_TRUE(e->is_ok());
    if (e->is_ok()) out.push_back(e->take_value());
  }
  return out;
}

// One of each kind the type byte can name, except devices.
void populate(const Scratch& s) {
  s.make("file", "abc");
  ASSERT_EQ(mkdir(s.file("dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("dir", s.file("link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", s.file("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(s.file("fifo").c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  std::string sp = s.file("sock");
  ASSERT_LT(sp.size(), sizeof a.sun_path);
  std::memcpy(a.sun_path, sp.c_str(), sp.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(sock);
}

}  // namespace

TEST(ReadDir, EveryEntryButDotAndDotDotWithItsTypeAndMetadata) {
  Scratch s;
  populate(s);
  std::set<std::string> names;
  for (auto& e : entries(s.dir())) {
    std::string n = name_of(e);
    SCOPED_TRACE(n);
    names.insert(n);
    EXPECT_EQ(text(e.path()), s.file(n));
    struct stat64 st;
    ASSERT_EQ(lstat64(s.file(n).c_str(), &st), 0);
    EXPECT_EQ(e.ino(), st.st_ino);
    auto t = e.file_type();
    ASSERT_TRUE(t.is_ok());
    EXPECT_EQ(t.value().bits(), st.st_mode & S_IFMT);
    // Metadata is the link's own, not its target's.
    auto m = e.metadata();
    ASSERT_TRUE(m.is_ok());
    EXPECT_EQ(m.value().mode(), st.st_mode);
    EXPECT_EQ(m.value().ino(), st.st_ino);
  }
  EXPECT_EQ(names, (std::set<std::string>{"file", "dir", "link", "dangling", "fifo", "sock"}));
}

namespace {

// Name, inode and type byte of a listing, in the order it came.
using Listing = std::vector<std::tuple<std::string, orva::u64, unsigned>>;

Listing readdir_oracle(const std::string& dir) {
  Listing out;
  DIR* d = opendir(dir.c_str());
  EXPECT_NE(d, nullptr);
  if (d == nullptr) return out;
  while (struct dirent64* e = readdir64(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    out.emplace_back(n, e->d_ino, e->d_type);
  }
  closedir(d);
  return out;
}

}  // namespace

// Every name length the file system allows (each way of copying a name),
// names of bytes that are not UTF-8, names that merely start with dots, and
// more entries than one read of the stream returns: both iterators give back
// exactly what readdir64 does, in its order, each name an exactly sized C
// string.
TEST(ReadDir, AgreesWithReaddirOnEveryNameLength) {
  Scratch s;
  std::set<std::string> made;
  auto add = [&](const std::string& n) {
    if (made.insert(n).second) s.make(n, "");
  };
  for (size_t len = 1; len <= 255; ++len) {
    add(std::string(len, static_cast<char>('a' + len % 26)));
    std::string high;
    for (size_t k = 0; k < len; ++k) high += static_cast<char>(0x80 + (k * 7 + len) % 128);
    add(high);
    if (len >= 2) add("." + std::string(len - 1, static_cast<char>('A' + len % 26)));
    if (len >= 3) add(".." + std::string(len - 2, static_cast<char>('0' + len % 10)));
  }
  add("...");
  ASSERT_EQ(mkdir(s.file("sub.d").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub.d", s.file("to.sub").c_str()), 0);
  ASSERT_EQ(mkfifo(s.file("pipe").c_str(), 0644), 0);
  made.insert({"sub.d", "to.sub", "pipe"});

  Listing oracle = readdir_oracle(s.dir());
  ASSERT_EQ(oracle.size(), made.size());

  Listing front;
  auto rd = orva::fs::read_dir(as_path(s.dir()));
  ASSERT_TRUE(rd.is_ok());
  while (auto e = rd.value().next()) {
    ASSERT_TRUE(e->is_ok());
    const orva::fs::DirEntry& entry = e->value();
    std::string n = name_of(entry);
    orva::Bytes c = entry.as_inner().name_cstr().to_bytes_with_nul();
    ASSERT_EQ(c.len, n.size() + 1) << n;
    EXPECT_EQ(c.ptr[n.size()], 0) << n;
    orva::ffi::OsString owned = entry.file_name();
    orva::Bytes o = owned.as_slice().as_encoded_bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.ptr), o.len), n);
    auto t = entry.file_type();
    ASSERT_TRUE(t.is_ok());
    front.emplace_back(n, entry.ino(), t.value().bits() >> 12);
  }
  EXPECT_EQ(front, oracle);

  Listing sys;
  auto srd = orva::sys::fs::unix::readdir(as_path(s.dir()));
  ASSERT_TRUE(srd.is_ok());
  while (auto e = srd.value().next()) {
    ASSERT_TRUE(e->is_ok());
    orva::Bytes b = e->value().file_name_ref().as_encoded_bytes();
    sys.emplace_back(std::string(reinterpret_cast<const char*>(b.ptr), b.len), e->value().ino(),
                     e->value().d_type());
  }
  EXPECT_EQ(sys, oracle);
}

// The inline type rule of the front end against the table of the system
// entry, for every byte value.
TEST(ReadDir, TheTypeByteRuleMatchesTheTable) {
  for (unsigned t = 0; t < 256; ++t) {
    SCOPED_TRACE(t);
    auto table = orva::sys::fs::unix::file_type_of_d_type(static_cast<orva::u8>(t));
    ASSERT_EQ(orva::sys::fs::unix::d_type_is_known(static_cast<orva::u8>(t)), table.is_some());
    if (table.is_some()) {
      EXPECT_EQ(orva::sys::fs::unix::d_type_mode(static_cast<orva::u8>(t)), table->bits());
    }
  }
}

TEST(ReadDir, AnEmptyDirectoryYieldsNothingAndStaysOver) {
  Scratch s;
  auto rd = orva::fs::read_dir(as_path(s.dir()));
  ASSERT_TRUE(rd.is_ok());
  EXPECT_FALSE(rd.value().next().is_some());
  EXPECT_FALSE(rd.value().next().is_some());
}

TEST(ReadDir, EntriesOutliveTheirIterator) {
  Scratch s;
  s.make("tour.txt", "12345");
  std::vector<orva::fs::DirEntry> kept = entries(s.dir());
  ASSERT_EQ(kept.size(), 1u);
  // The listing is gone; the entry still asks relative to the open stream.
  auto m = kept[0].metadata();
  ASSERT_TRUE(m.is_ok());
  EXPECT_EQ(m.value().len(), 5u);
  EXPECT_EQ(orva_test::show<"{:?}">(kept[0]), "DirEntry(\"" + s.file("tour.txt") + "\")");
}

TEST(ReadDir, TheRootIsKeptAsGiven) {
  Scratch s;
  s.make("x", "");
  std::string rel = s.dir() + "/./";
  auto rd = orva::fs::read_dir(as_path(rel));
  ASSERT_TRUE(rd.is_ok());
  EXPECT_EQ(orva_test::show<"{:?}">(rd.value()), "ReadDir(\"" + rel + "\")");
  auto e = rd.value().next();
  ASSERT_TRUE(e.is_some() && e->is_ok());
  EXPECT_EQ(text(e->value().path()), rel + "x");
}

TEST(ReadDir, OpeningErrors) {
  Scratch s;
  s.make("file", "");
  struct Case {
    std::string path;
    orva::io::ErrorKind kind;
  } cases[] = {
      {s.file("missing"), orva::io::ErrorKind::NotFound},
      {s.file("file"), orva::io::ErrorKind::NotADirectory},
      {s.file("file/below"), orva::io::ErrorKind::NotADirectory},
      {"", orva::io::ErrorKind::NotFound},
      {std::string("a\0b", 3), orva::io::ErrorKind::InvalidInput},
      {"/" + std::string(4200, 'n'), orva::io::ErrorKind::InvalidFilename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    auto r = orva::fs::read_dir(as_path(c.path));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), c.kind);
  }
}

TEST(ReadDir, AnUnreadableDirectoryIsPermissionDenied) {
  Scratch s;
  ASSERT_EQ(mkdir(s.file("locked").c_str(), 0), 0);
  ASSERT_EQ(chmod(s.dir().c_str(), 0755), 0);
  std::string locked = s.file("locked");
  auto r = orva_test::run_in_child([&] {
    // The superuser reads anything: drop to an ordinary user first.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    auto rd = orva::fs::read_dir(as_path(locked));
    std::printf("%s\n", rd.is_err() && rd.error().kind() == orva::io::ErrorKind::PermissionDenied
                            ? "denied"
                            : "?");
    std::fflush(stdout);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "denied\n");
}

TEST(ReadDir, ADirectoryDeletedWhileListedEndsQuietly) {
  Scratch s;
  std::string d = s.file("doomed");
  ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  for (int i = 0; i < 50; ++i) s.make("doomed/f" + std::to_string(i), "");
  auto rd = orva::fs::read_dir(as_path(d));
  ASSERT_TRUE(rd.is_ok());
  auto first = rd.value().next();
  ASSERT_TRUE(first.is_some() && first->is_ok());
  for (int i = 0; i < 50; ++i) unlink((d + "/f" + std::to_string(i)).c_str());
  ASSERT_EQ(rmdir(d.c_str()), 0);
  // Whatever the stream still holds comes out; then the end, no error, and
  // entries of a removed directory report NotFound for their metadata.
  int rest = 0;
  while (auto e = rd.value().next()) {
    ASSERT_TRUE(e->is_ok());
    ++rest;
  }
  EXPECT_LT(rest, 50);
  auto m = first->value().metadata();
  ASSERT_TRUE(m.is_err());
  EXPECT_EQ(m.error().kind(), orva::io::ErrorKind::NotFound);
}

namespace {
orva_test::ChildResult dir_probe(std::vector<std::string> args,
                                 std::vector<std::pair<std::string, std::string>> env) {
  return orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("dir_probe"),
      .args = std::move(args),
      .env = std::move(env),
      .fault_preload = true,
  });
}
}  // namespace

TEST(ReadDir, AnUnknownTypeByteIsAnsweredByFstatatWithoutFollowing) {
  Scratch s;
  populate(s);
  const std::string expected =
      "dangling symlink\ndir dir\nfifo fifo\nfile file\nlink symlink\nsock socket\n";
  // The type byte known: no attribute call at all.
  auto known = dir_probe({"types", s.dir()}, {{"ORVA_FAULT_DIR_TRACE", "1"}});
  ASSERT_EQ(known.exit_code, 0) << orva_test::describe(known);
  EXPECT_EQ(known.out, expected);
  EXPECT_EQ(known.err, "");
  // Hidden, with statx refused: one fstatat64 per entry, flag 256
  // (AT_SYMLINK_NOFOLLOW), so links report themselves.
  auto r = dir_probe({"types", s.dir()}, {{"ORVA_FAULT_DIR_TRACE", "1"},
                                          {"ORVA_FAULT_READDIR_UNKNOWN", "1"},
                                          {"ORVA_FAULT_STATX", "38"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, expected);
  std::vector<std::string> calls;
  size_t pos = 0;
  while (pos < r.err.size()) {
    size_t nl = r.err.find('\n', pos);
    calls.push_back(r.err.substr(pos, nl - pos));
    pos = nl + 1;
  }
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"fstatat dangling 256 = 0", "fstatat dir 256 = 0",
                                             "fstatat fifo 256 = 0", "fstatat file 256 = 0",
                                             "fstatat link 256 = 0", "fstatat sock 256 = 0"}));
}

TEST(ReadDir, AReadErrorIsYieldedOnceAndEndsTheListing) {
  Scratch s;
  for (int i = 0; i < 5; ++i) s.make("f" + std::to_string(i), "");
  // EIO after four records; "." and ".." may be among them, in whatever
  // place the file system puts them.
  auto r = dir_probe({"list", s.dir()}, {{"ORVA_FAULT_READDIR", "5:4"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  const std::string tail = "err 5\nend\nstill end\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  auto listed = std::count(r.out.begin(), r.out.end(), 'y');  // "entry" lines
  EXPECT_GE(listed, 2) << r.out;
  EXPECT_LE(listed, 4) << r.out;
}

TEST(ReadDir, ClosedirFailingPanicsUnlessInterrupted) {
  Scratch s;
  s.make("x", "");
  auto bad = dir_probe({"drop", s.dir()}, {{"ORVA_FAULT_CLOSEDIR", "9"}});
  EXPECT_EQ(bad.exit_code, 101) << orva_test::describe(bad);
  EXPECT_EQ(bad.out, "dropping\n");
  EXPECT_NE(bad.err.find("unexpected error during closedir: Os { code: 9, kind: Uncategorized, "
                         "message: \"Bad file descriptor\" }"),
            std::string::npos)
      << bad.err;
  auto eintr = dir_probe({"drop", s.dir()}, {{"ORVA_FAULT_CLOSEDIR", "4"}});
  EXPECT_EQ(eintr.exit_code, 0) << orva_test::describe(eintr);
  EXPECT_EQ(eintr.out, "dropping\ndropped\n");
}

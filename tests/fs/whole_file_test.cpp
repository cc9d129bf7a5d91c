// Whole-file reads and writes: the size as the exact capacity, the text
// check of read_to_string, a size that cannot be allocated, and writes
// that create or truncate.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <orva/fs.hpp>

#include "fs/scratch.hpp"
#include "support/child.hpp"
#include "support/render.hpp"

namespace {

using orva_test::as_path;
using orva_test::Scratch;

// Puts files on disk with plain C library calls through Scratch, runs the library's whole-file
// call on the same path, and compares the bytes, capacity or error kind that comes back. Writes go
// the other way and are read back with slurp. The byte vector is copied by length, so zero bytes
// survive the comparison. A test that needs files owns its own Scratch, so the tests share no
// state.
std::string of(const orva::vec::Vec<orva::u8>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.len());
}

}  // namespace

TEST(WholeFile, ReadAllocatesTheSizeExactly) {
  Scratch s;
  for (size_t n : {size_t{0}, size_t{1}, size_t{31}, size_t{8192}, size_t{100001}}) {
    SCOPED_TRACE(n);
    std::string body(n, 'r');
    std::string p = s.make("f" + std::to_string(n), body);
    auto r = orva::fs::read(as_path(p));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(of(r.value()), body);
    // For n = 0 the capacity must be 0 too, so not even a small first buffer may remain.
    EXPECT_EQ(r.value().capacity(), n);
    auto t = orva::fs::read_to_string(as_path(p));
    ASSERT_TRUE(t.is_ok());
    EXPECT_EQ(t.value().len(), n);
    EXPECT_EQ(t.value().capacity(), n);
  }
}

TEST(WholeFile, SizelessFilesAreReadToTheirEnd) {
  // Files like this report size 0, so a read that trusted the size would return nothing.
  auto r = orva::fs::read(as_path("/proc/self/status"));
  ASSERT_TRUE(r.is_ok());
  // The newlines pin the whole line: without the first, "PPid:" could match, and without the last,
  // pid 12 would be found in 123.
  EXPECT_NE(of(r.value()).find("\nPid:\t" + std::to_string(getpid()) + "\n"), std::string::npos);
  auto t = orva::fs::read_to_string(as_path("/proc/self/status"));
  ASSERT_TRUE(t.is_ok());
  EXPECT_GT(t.value().len(), 100u);
}

TEST(WholeFile, ReadToStringRefusesInvalidUtf8) {
  Scratch s;
  // Ten bytes: 3 for "ok ", 2 that never occur in UTF-8, 5 for " then".
  std::string p = s.make("bad", std::string("ok \xff\xfe then", 10));
  auto t = orva::fs::read_to_string(as_path(p));
  ASSERT_TRUE(t.is_err());
  EXPECT_EQ(t.error().kind(), orva::io::ErrorKind::InvalidData);
  EXPECT_EQ(orva_test::show<"{}">(t.error()), "stream did not contain valid UTF-8");
  auto bytes = orva::fs::read(as_path(p));
  ASSERT_TRUE(bytes.is_ok());
  EXPECT_EQ(bytes.value().len(), 10u);
}

TEST(WholeFile, ASizeThatCannotBeAllocatedIsOutOfMemory) {
  Scratch s;
  std::string p = s.file("sparse");
  int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 43), 0);  // 8 TiB of holes
  close(fd);
  auto r = orva::fs::read(as_path(p));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(orva_test::show<"{:?}">(r.error()), "Kind(OutOfMemory)");
  auto t = orva::fs::read_to_string(as_path(p));
  ASSERT_TRUE(t.is_err());
  EXPECT_EQ(orva_test::show<"{:?}">(t.error()), "Kind(OutOfMemory)");
}

TEST(WholeFile, OpeningErrors) {
  Scratch s;
  // Linux lets a directory be opened read-only; it is the read that fails.
  auto dir = orva::fs::read(as_path(s.dir()));
  ASSERT_TRUE(dir.is_err());
  EXPECT_EQ(dir.error().kind(), orva::io::ErrorKind::IsADirectory);
  auto missing = orva::fs::read_to_string(as_path(s.file("missing")));
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().kind(), orva::io::ErrorKind::NotFound);
  auto no_parent = orva::fs::write(as_path(s.file("no/such")), orva::Bytes("x", 1));
  ASSERT_TRUE(no_parent.is_err());
  EXPECT_EQ(no_parent.error().kind(), orva::io::ErrorKind::NotFound);
}

TEST(WholeFile, WriteCreatesOrTruncates) {
  Scratch s;
  std::string p = s.file("w");
  // The umask belongs to the whole process, so it is changed in a child; 0666 & ~022 gives 0644.
  auto r = orva_test::run_in_child([&] {
    umask(022);
    if (orva::fs::write(as_path(p), orva::Bytes("a long first version", 20)).is_err()) _exit(3);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) _exit(4);
    std::printf("%o\n", st.st_mode & 07777);
    std::fflush(stdout);
  });
  EXPECT_EQ(r.out, "644\n") << orva_test::describe(r);
  // Without truncation the 15 bytes after the fifth would remain: "shortg first version".
  ASSERT_TRUE(orva::fs::write(as_path(p), orva::Bytes("short", 5)).is_ok());
  EXPECT_EQ(orva_test::slurp(p), "short");
  std::string big(1 << 20, 'b');
  ASSERT_TRUE(orva::fs::write(as_path(p), orva::Bytes(big.data(), big.size())).is_ok());
  EXPECT_EQ(orva_test::slurp(p), big);
  // Empty input must still truncate; slurp gives "<missing>" for an absent file, so "" also shows
  // it exists.
  ASSERT_TRUE(orva::fs::write(as_path(p), orva::Bytes()).is_ok());
  EXPECT_EQ(orva_test::slurp(p), "");
}

// canonicalize against the C library's own answer: links, "." and ".."
// resolved, the errors of a missing or looping path, names past the stack
// buffer of the C string helper, and an interior NUL refused before any call.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <orva/fs.hpp>

#include "fs/scratch.hpp"
#include "support/render.hpp"

namespace {

using orva_test::as_path;
using orva_test::Scratch;

// Gives the C library's answer as the expected value. A failed call yields "<error>", which no
// absolute path can equal, so it never matches a successful canonicalize.
std::string real(const std::string& p) {
  char out[PATH_MAX];
  return ::realpath(p.c_str(), out) ? std::string(out) : std::string("<error>");
}

// Copies by pointer and length, so the bytes need no terminator.
std::string text(const orva::path::PathBuf& p) {
  orva::Bytes b = p.as_path().as_bytes();
  return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}

}  // namespace

TEST(Canonicalize, ResolvesLinksDotsAndParentsLikeRealpath) {
  Scratch s;
  ASSERT_EQ(mkdir(s.file("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(s.file("a/b").c_str(), 0755), 0);
  s.make("a/b/tour.txt", "x");
  // The target is read relative to the directory holding the link: into a, into b, back out and in
  // again, so l means a/b. The next link adds a second hop through l.
  ASSERT_EQ(symlink("a/./b/../b", s.file("l").c_str()), 0);
  ASSERT_EQ(symlink("l/tour.txt", s.file("chain").c_str()), 0);
  for (const std::string& p : {s.file("l"), s.file("chain"), s.file("a/b/../../a/b/."),
                               s.dir() + "//a///b/", std::string("."), std::string("/")}) {
    SCOPED_TRACE(p);
    auto r = orva::fs::canonicalize(as_path(p));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(text(r.value()), real(p));
  }
  auto chain = orva::fs::canonicalize(as_path(s.file("chain")));
  ASSERT_TRUE(chain.is_ok());
  // The expected prefix goes through real() because the scratch directory may itself lie behind a
  // link.
  EXPECT_EQ(text(chain.value()), real(s.dir()) + "/a/b/tour.txt");
}

TEST(Canonicalize, MissingDanglingAndLoopingPathsAreOsErrors) {
  Scratch s;
  ASSERT_EQ(symlink("nowhere", s.file("dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop2", s.file("loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", s.file("loop2").c_str()), 0);
  s.make("file", "");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {s.file("missing"), ENOENT},
      {s.file("dangling"), ENOENT},
      {s.file("loop1"), ELOOP},
      {s.file("file/below"), ENOTDIR},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = orva::fs::canonicalize(as_path(c.path));
    ASSERT_TRUE(r.is_err());
    // An error without an OS code becomes -1, which equals none of the expected codes.
    EXPECT_EQ(r.error().raw_os_error().value_or(-1), c.code);
  }
}

TEST(Canonicalize, LongNamesGoThroughTheHeapCopy) {
  Scratch s;
  std::string p = s.dir();
  // Eight levels of 61 bytes add 488 to the scratch path, and the dotted suffix adds 66 more. From
  // p, "/./../" leads to its parent and seg leads back, so the answer is p itself.
  std::string seg(60, 'd');
  for (int i = 0; i < 8; ++i) {
    p += "/" + seg;
    ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
  }
  std::string dotted = p + "/./../" + seg;
  ASSERT_GT(dotted.size(), 384u);
  auto r = orva::fs::canonicalize(as_path(dotted));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(text(r.value()), real(p));
}

TEST(Canonicalize, AnInteriorNulIsRefused) {
  // The explicit length 7 keeps the NUL and the "/x" after it; the bare literal would end at
  // "/tmp".
  std::string p("/tmp\0/x", 7);
  // The two inputs are 7 and 407 bytes long, one on each side of the 384 bytes used above.
  for (std::string q : {p, p + std::string(400, 'x')}) {
    auto r = orva::fs::canonicalize(as_path(q));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), orva::io::ErrorKind::InvalidInput);
    EXPECT_EQ(orva_test::show<"{}">(r.error()), "file name contained an unexpected NUL byte");
  }
}

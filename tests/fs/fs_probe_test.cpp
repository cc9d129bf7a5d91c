// Whole-process behaviour of the file layer under the fault interposer: the
// statx probe and its process-wide outcome, the EINTR retry rules of the
// file operations, and the debug form without /proc.
#include <string>

#include <gtest/gtest.h>

#include "fs/scratch.hpp"
#include "support/child.hpp"

namespace {

using orva_test::ChildSpec;
using orva_test::Scratch;

orva_test::ChildResult probe(std::vector<std::string> args,
                             std::vector<std::pair<std::string, std::string>> env) {
  return orva_test::run_child(ChildSpec{
      .program = orva_test::program_path("fs_probe"),
      .args = std::move(args),
      .env = std::move(env),
      .fault_preload = true,
  });
}

// statx flags: 0 follows links, 256 is AT_SYMLINK_NOFOLLOW, 4096
// AT_EMPTY_PATH; the mask is always 0xFFF (4095).
std::string traced(const std::string& p) {
  return "-- " + p + "\nstatx " + p + " 0 4095\n-- link " + p + "\nstatx " + p +
         " 256 4095\n-- file " + p + "\nstatx \"\" 4096 4095\n";
}

TEST(StatxProbe, AFirstFailureProbesOnceAndStatxStays) {
  Scratch s;
  std::string f = s.make("f", "abc"), missing = s.file("missing");
  auto r = probe({"attrs", missing, f, missing}, {{"ORVA_FAULT_STATX_TRACE", "1"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  // The probe (null path, no record) fails with EFAULT: statx works, and the
  // first error is the answer. Later failures are answered without a probe.
  EXPECT_EQ(r.err, "-- " + missing + "\nstatx " + missing + " 0 4095\nstatx - 0 4095\n" +
                       traced(f) + "-- " + missing + "\nstatx " + missing + " 0 4095\n");
  EXPECT_EQ(r.out.substr(0, 15), "metadata err 2\n");
  EXPECT_NE(r.out.find("metadata match\n"), std::string::npos);
  EXPECT_EQ(r.out.find("MISMATCH"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("on this platform"), std::string::npos) << r.out;
}

TEST(StatxProbe, RefusedStatxSwitchesTheProcessToStat) {
  Scratch s;
  std::string f = s.make("f", "abc"), missing = s.file("missing");
  for (const char* code : {"38", "1"}) {  // ENOSYS (old kernel), EPERM (sandbox)
    SCOPED_TRACE(code);
    auto r = probe({"attrs", f, missing, "/dev/null"},
                   {{"ORVA_FAULT_STATX_TRACE", "1"}, {"ORVA_FAULT_STATX", code}});
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.err, "-- " + f + "\nstatx " + f + " 0 4095\nstatx - 0 4095\n-- link " + f +
                         "\n-- file " + f + "\n-- " + missing +
                         "\n-- /dev/null\n-- link /dev/null\n-- file /dev/null\n");
    const std::string once =
        "metadata match\n"
        "metadata created: creation time is not available on this platform currently\n"
        "symlink_metadata match\n"
        "file match\n";
    EXPECT_EQ(r.out, once + "metadata err 2\n" + once);
  }
}

TEST(StatxProbe, TheStatFallbackKeepsFollowingAndNotFollowingLinks) {
  Scratch s;
  std::string f = s.make("f", "abcdef");
  std::string link = s.file("link");
  ASSERT_EQ(symlink(f.c_str(), link.c_str()), 0);
  auto r = probe({"attrs", link}, {{"ORVA_FAULT_STATX", "38"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  // metadata is compared with stat64, symlink_metadata with lstat64.
  EXPECT_EQ(r.out,
            "metadata match\n"
            "metadata created: creation time is not available on this platform currently\n"
            "symlink_metadata match\n"
            "file match\n");
}

TEST(FileReads, AReservationThatCannotBeMadeIsOutOfMemory) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator cannot be interposed";
#endif
  Scratch s;
  std::string f = s.make("big", std::string(1 << 20, 'z'));
  auto r = probe({"read", f}, {{"ORVA_FAULT_ALLOC_FAIL_MIN", "1000000"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out,
            "read_to_end Kind(OutOfMemory) len 0\n"
            "read_to_string Kind(OutOfMemory) len 0\n");
  auto ok = probe({"read", f}, {});
  ASSERT_EQ(ok.exit_code, 0) << orva_test::describe(ok);
  EXPECT_EQ(ok.out, "read_to_end ok 1048576\nread_to_string ok 0\n");
}

TEST(FileRetries, OnlyTheListedCallsRepeatAfterEintr) {
  Scratch s;
  std::string p = s.file("r");
  auto r =
      probe({"retry", p},
            {{"ORVA_FAULT_EINTR", "open,ftruncate,fsync,fdatasync,fchmod,chmod,flock,futimens"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  // open, ftruncate, fsync, fdatasync, fchmod and chmod repeat; futimens and
  // flock hand EINTR back (each call name fails on its first, third, ... use).
  EXPECT_EQ(r.out,
            "open ok\n"
            "set_len ok\n"
            "sync_all ok\n"
            "sync_data ok\n"
            "set_permissions ok\n"
            "path set_permissions ok\n"
            "set_modified err 4\n"
            "set_modified again ok\n"
            "lock err 4\n"
            "lock again ok\n"
            "try_lock err 4\n"
            "unlock ok\n"
            "size 3 mode 640 mtime 0\n");
}

TEST(FileDebug, PathIsLeftOutWhenTheLinkCannotBeRead) {
  Scratch s;
  std::string p = s.make("f", "x");
  auto r = probe({"debug", p}, {{"ORVA_FAULT_READLINK", "13"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  size_t nl = r.out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  std::string fd = r.out.substr(nl + 4, r.out.size() - nl - 5);
  EXPECT_EQ(r.out, "File { fd: " + fd + ", read: true, write: false }\nfd " + fd + "\n");

  // Only the descriptor's own link is refused: the path comes back otherwise.
  auto ok = probe({"debug", p}, {{"ORVA_FAULT_READLINK", "13"},
                                 {"ORVA_FAULT_READLINK_PATH", "/proc/self/fd/99"}});
  ASSERT_EQ(ok.exit_code, 0) << orva_test::describe(ok);
  EXPECT_NE(ok.out.find("path: \""), std::string::npos) << ok.out;
}

}  // namespace

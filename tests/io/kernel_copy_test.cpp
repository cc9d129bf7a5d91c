// Which system calls a copy makes, observed through the fault interposer's
// trace: copy_file_range between regular files (in 1 GiB requests, with no
// read or write in user space), the probe that tells a forbidden call from
// a per-file refusal and is remembered for the process, sendfile from a
// file into anything but a pipe or socket, splice from a pipe, and the read
// loop for everything else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fs/scratch.hpp"
#include "support/child.hpp"

namespace {

using orva_test::Scratch;
using Env = std::vector<std::pair<std::string, std::string>>;

orva_test::ChildResult probe(std::vector<std::string> args, Env env, std::string input = "") {
  env.push_back({"ORVA_FAULT_COPY_TRACE", "1"});
  return orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("copy_probe"),
      .args = std::move(args),
      .env = std::move(env),
      .fault_preload = true,
      .stdin_data = std::move(input),
  });
}

// The source and destination of the probe's first copy are descriptors 3
// and 4; "read 3 ..." lines would be the read loop.
const std::string CFR = "copy_file_range 3 4 1073741824 = ";
const std::string SENDFILE = "sendfile 4 3 2147479552 = ";

std::string content(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

}  // namespace

TEST(KernelCopy, RegularFilesAreOneCopyFileRangePerGibAndNoUserBuffer) {
  Scratch s;
  std::string src = s.make("src", content(100000)), dst = s.file("dst");
  auto r = probe({"fs", src, dst}, {{"ORVA_FAULT_RW_TRACE", "3"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "copied 100000\n");
  EXPECT_EQ(r.err, "--\n" + CFR + "100000\n" + CFR + "0\n");
  EXPECT_EQ(orva_test::slurp(dst), content(100000));
}

TEST(KernelCopy, MoreThanAGibTakesOneCallPerGib) {
  Scratch s;
  std::string src = s.file("big"), dst = s.file("big_copy");
  int fd = open(src.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t{1} << 30) + 3), 0);
  ASSERT_EQ(pwrite(fd, "end", 3, off_t{1} << 30), 3);
  close(fd);
  auto r = probe({"fs", src, dst}, {{"ORVA_FAULT_RW_TRACE", "3"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "copied 1073741827\n");
  EXPECT_EQ(r.err, "--\n" + CFR + "1073741824\n" + CFR + "3\n" + CFR + "0\n");
  char tail[3] = {};
  fd = open(dst.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(pread(fd, tail, 3, off_t{1} << 30), 3);
  close(fd);
  EXPECT_EQ(std::string(tail, 3), "end");
  unlink(dst.c_str());
}

TEST(KernelCopy, ARefusedCopyFileRangeIsProbedOnceForTheProcess) {
  Scratch s;
  std::string src = s.make("src", content(5000)), a = s.file("a"), b = s.file("b");
  const std::string second_try = "--\n" + CFR;
  struct Case {
    const char* what;
    Env env;
    std::string trace;
  } cases[] = {
      // A sandbox rule (EPERM) or an old kernel (ENOSYS) refuse the probe
      // too: the call is unavailable, the next copy does not try it.
      {"eperm",
       {{"ORVA_FAULT_COPY_FILE_RANGE", "1"}},
       "--\n" + CFR + "-1\ncopy_file_range -1 -1 1 = -1\n" + SENDFILE + "5000\n" + SENDFILE +
           "0\n--\n" + SENDFILE + "5000\n" + SENDFILE + "0\n"},
      {"enosys",
       {{"ORVA_FAULT_COPY_FILE_RANGE", "38"}},
       "--\n" + CFR + "-38\ncopy_file_range -1 -1 1 = -38\n" + SENDFILE + "5000\n" + SENDFILE +
           "0\n--\n" + SENDFILE + "5000\n" + SENDFILE + "0\n"},
      // EPERM for these files only (say, an immutable file): the probe gets
      // EBADF, so the call exists and the next copy tries it again.
      {"eperm for the files",
       {{"ORVA_FAULT_COPY_FILE_RANGE", "1"}, {"ORVA_FAULT_COPY_FILE_RANGE_FILES", "1"}},
       "--\n" + CFR + "-1\ncopy_file_range -1 -1 1 = -9\n" + SENDFILE + "5000\n" + SENDFILE +
           "0\n--\n" + CFR + "-1\n" + SENDFILE + "5000\n" + SENDFILE + "0\n"},
      // EXDEV (different file systems) needs no probe: the call exists.
      {"exdev",
       {{"ORVA_FAULT_COPY_FILE_RANGE", "18"}},
       "--\n" + CFR + "-18\n" + SENDFILE + "5000\n" + SENDFILE + "0\n--\n" + CFR + "-18\n" +
           SENDFILE + "5000\n" + SENDFILE + "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = probe({"fs", src, a, src, b}, c.env);
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, "copied 5000\ncopied 5000\n");
    EXPECT_EQ(r.err, c.trace);
    EXPECT_EQ(orva_test::slurp(a), content(5000));
    EXPECT_EQ(orva_test::slurp(b), content(5000));
  }
}

TEST(KernelCopy, FailuresAfterTheFirstCall) {
  Scratch s;
  std::string src = s.make("src", content(3000)), dst = s.file("dst");
  // The first call copies everything; the one that would report the end
  // fails instead.
  struct Case {
    const char* code;
    std::string out, trace;
  } cases[] = {
      // A refusal after bytes were written is a real error.
      {"18", "error 18\n", "--\n" + CFR + "3000\n" + CFR + "-18\n"},
      {"5", "error 5\n", "--\n" + CFR + "3000\n" + CFR + "-5\n"},
      // EOVERFLOW falls back with the bytes written: sendfile goes on from
      // the file position the kernel left.
      {"75", "copied 3000\n", "--\n" + CFR + "3000\n" + CFR + "-75\n" + SENDFILE + "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto r = probe({"fs", src, dst}, {{"ORVA_FAULT_COPY_FILE_RANGE", c.code},
                                      {"ORVA_FAULT_COPY_FILE_RANGE_SKIP", "1"}});
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.trace);
  }
}

TEST(KernelCopy, AProbeThatSucceedsIsAPanic) {
  Scratch s;
  std::string src = s.make("src", "xyz"), dst = s.file("dst");
  auto r = probe({"fs", src, dst}, {{"ORVA_FAULT_COPY_FILE_RANGE", "38"},
                                    {"ORVA_FAULT_COPY_FILE_RANGE_PROBE_OK", "1"}});
  EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
  EXPECT_NE(r.err.find("\nunexpected copy_file_range probe success\n"), std::string::npos) << r.err;
}

TEST(KernelCopy, EmptyAndSizelessSourcesUseTheReadLoop) {
  Scratch s;
  std::string empty = s.make("empty", ""), dst = s.file("dst");
  // No kernel copy for an empty input: one read of the loop's 8192 bytes
  // finds the end.
  auto r = probe({"fs", empty, dst}, {{"ORVA_FAULT_RW_TRACE", "3"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "copied 0\n");
  EXPECT_EQ(r.err, "--\nread 3 8192\n");
  // A procfs file reports size 0 but has content.
  auto proc = probe({"fs", "/proc/self/status", dst}, {});
  ASSERT_EQ(proc.exit_code, 0) << orva_test::describe(proc);
  EXPECT_EQ(proc.err, "--\n");
  EXPECT_NE(orva_test::slurp(dst).find("Name:\tcopy_probe\n"), std::string::npos);
}

TEST(KernelCopy, AFileIntoAFifoGoesThroughTheReadLoop) {
  Scratch s;
  std::string src = s.make("src", content(20000)), fifo = s.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0640), 0);
  std::string got;
  std::thread reader([&] { got = orva_test::slurp(fifo); });
  auto r = probe({"fs", src, fifo}, {{"ORVA_FAULT_RW_TRACE", "3"}});
  reader.join();
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "copied 20000\n");
  // Neither sendfile nor splice: a pipe's reader would see later changes
  // of the file in bytes it was handed by reference.
  EXPECT_EQ(r.err, "--\nread 3 8192\nread 3 8192\nread 3 8192\nread 3 8192\n");
  EXPECT_EQ(got, content(20000));
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the FIFO keeps its own mode
}

TEST(KernelCopy, SendfileIntoADeviceAndItsFallbacks) {
  Scratch s;
  std::string src = s.make("src", content(9000));
  auto ok = probe({"file-null", src}, {});
  ASSERT_EQ(ok.exit_code, 0) << orva_test::describe(ok);
  EXPECT_EQ(ok.out, "copied 9000\n");
  EXPECT_EQ(ok.err, "--\n" + SENDFILE + "9000\n" + SENDFILE + "0\n");
  struct Case {
    const char* code;
    std::string out, trace;
  } cases[] = {
      {"38", "copied 9000\n", "--\n" + SENDFILE + "-38\n"},
      {"22", "copied 9000\n", "--\n" + SENDFILE + "-22\n"},
      {"5", "error 5\n", "--\n" + SENDFILE + "-5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto r = probe({"file-null", src}, {{"ORVA_FAULT_SENDFILE", c.code}});
    ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.trace);
  }
}

TEST(KernelCopy, SendfileRefusedForGoodIsNotTriedAgain) {
  Scratch s;
  std::string src = s.make("src", content(4000)), a = s.file("a"), b = s.file("b");
  // copy_file_range and sendfile both forbidden: the second copy makes
  // neither call.
  auto r = probe({"fs", src, a, src, b},
                 {{"ORVA_FAULT_COPY_FILE_RANGE", "1"}, {"ORVA_FAULT_SENDFILE", "1"}});
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "copied 4000\ncopied 4000\n");
  EXPECT_EQ(r.err, "--\n" + CFR + "-1\ncopy_file_range -1 -1 1 = -1\n" + SENDFILE + "-1\n--\n");
  EXPECT_EQ(orva_test::slurp(b), content(4000));
}

TEST(KernelCopy, PipesAreSplicedFromButFilesAreNotSplicedIntoThem) {
  Scratch s;
  std::string dst = s.file("dst");
  auto in = probe({"pipe-file", dst, "100000"}, {});
  ASSERT_EQ(in.exit_code, 0) << orva_test::describe(in);
  EXPECT_EQ(in.out, "copied 100000\n");
  EXPECT_EQ(in.err.substr(0, 9), "--\nsplice");
  const std::string end = "splice 4 3 2147479552 = 0\n";
  ASSERT_GE(in.err.size(), end.size());
  EXPECT_EQ(in.err.substr(in.err.size() - end.size()), end);
  EXPECT_EQ(orva_test::slurp(dst), std::string(100000, 'p'));
  // splice refused: the read loop takes over.
  auto refused = probe({"pipe-file", dst, "100000"}, {{"ORVA_FAULT_SPLICE", "1"}});
  ASSERT_EQ(refused.exit_code, 0) << orva_test::describe(refused);
  EXPECT_EQ(refused.out, "copied 100000\n");
  EXPECT_EQ(refused.err, "--\nsplice 4 3 2147479552 = -1\n");
  EXPECT_EQ(orva_test::slurp(dst), std::string(100000, 'p'));

  std::string src = s.make("src", content(30000));
  auto out = probe({"file-pipe", src}, {});
  ASSERT_EQ(out.exit_code, 0) << orva_test::describe(out);
  EXPECT_EQ(out.out, "copied 30000\nreader got 30000\n");
  EXPECT_EQ(out.err, "--\n");
}

TEST(KernelCopy, BufferedBytesGoFirstAndLimitsBoundTheRequest) {
  Scratch s;
  std::string src = s.make("src", content(50000)), dst = s.file("dst");
  auto buffered = probe({"buffered", src, dst}, {});
  ASSERT_EQ(buffered.exit_code, 0) << orva_test::describe(buffered);
  EXPECT_EQ(buffered.out, "copied 49990\n");
  // The 4086 bytes left in the reader's buffer are written out before the
  // kernel copies the rest.
  EXPECT_EQ(buffered.err, "--\nbuffered 4086\n" + CFR + "45904\n" + CFR + "0\n");
  EXPECT_EQ(orva_test::slurp(dst), content(50000));

  auto limited = probe({"take", src, dst, "12345"}, {});
  ASSERT_EQ(limited.exit_code, 0) << orva_test::describe(limited);
  EXPECT_EQ(limited.out, "copied 12345\nleft 0\n");
  EXPECT_EQ(limited.err, "--\ncopy_file_range 3 4 12345 = 12345\n");
  EXPECT_EQ(orva_test::slurp(dst), content(50000).substr(0, 12345));
}

TEST(KernelCopy, LockedStandardStreamsSpliceBetweenPipes) {
  std::string input = content(70000);
  auto r = probe({"stdio"}, {}, input);
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, input);
  EXPECT_EQ(r.err.substr(0, 10), "--\nsplice ");
  EXPECT_NE(r.err.find("\ncopied 70000\n"), std::string::npos) << r.err;
}

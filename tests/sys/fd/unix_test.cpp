// The raw descriptor operations: one system call each, counts and errors as
// the kernel gives them, the per-call caps.
#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <orva/sys/fd/unix.hpp>

#include "support/child.hpp"

using orva::Bytes;
using orva::MutBytes;
using orva::io::BorrowedBuf;
using orva::io::IoSlice;
using orva::io::IoSliceMut;
using orva::sys::fd::unix::FileDesc;

namespace {

// r is the read end and w the write end, in the order in which pipe2 fills its array.
struct Pipe {
  FileDesc r, w;
};
// EXPECT rather than ASSERT, because the fatal macros need a function that returns void. A failed
// pipe2 is therefore recorded and the function still returns.
Pipe make_pipe() {
  int p[2];
  EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
  return Pipe{FileDesc::from_raw_fd(p[0]), FileDesc::from_raw_fd(p[1])};
}

// mkstemp creates the file and writes its name over the X's, so the template has to be a writable
// array. Only the name goes back: the caller opens the file again with the flags it wants and must
// unlink it.
std::string temp_path() {
  char tmpl[] = "/tmp/orva-fd-XXXXXX";
  int fd = mkstemp(tmpl);
  close(fd);
  return tmpl;
}

}  // namespace

TEST(FileDesc, ReadAndWriteOverAPipe) {
  Pipe p = make_pipe();
  auto w = p.w.write(Bytes("hello, pipe", 11));
  ASSERT_TRUE(w.is_ok());
  EXPECT_EQ(w.value(), 11u);
  orva::u8 buf[5];
  auto r = p.r.read(MutBytes(buf, 5));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "hello");
  orva::u8 rest[32];
  // Five of the eleven bytes are gone, so this asks for 32 and gets the remaining 6. A pipe read
  // returns what is there instead of waiting to fill the buffer.
  r = p.r.read(MutBytes(rest, sizeof rest));
  EXPECT_EQ(r.value(), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 6), ", pipe");
}

TEST(FileDesc, DevNullReadsNothingAndSwallowsWrites) {
  FileDesc null = FileDesc::from_raw_fd(open("/dev/null", O_RDWR | O_CLOEXEC));
  orva::u8 buf[8];
  EXPECT_EQ(null.read(MutBytes(buf, 8)).value(), 0u);
  EXPECT_EQ(null.write(Bytes("abc", 3)).value(), 3u);
  orva::vec::Vec<orva::u8> v;
  EXPECT_EQ(null.read_to_end(v).value(), 0u);
  // Reaching end of file at once must leave the vector without an allocation.
  EXPECT_EQ(v.capacity(), 0u);
}

TEST(FileDesc, ErrorsAreTheOsCode) {
  int fd = open("/dev/null", O_RDONLY);
  FileDesc ro = FileDesc::from_raw_fd(fd);
  // The descriptor was opened O_RDONLY, so the kernel refuses the write with EBADF.
  auto w = ro.write(Bytes("x", 1));
  ASSERT_TRUE(w.is_err());
  EXPECT_EQ(w.error().raw_os_error().value_or(0), EBADF);
  Pipe p = make_pipe();
  ASSERT_TRUE(p.w.set_nonblocking(true).is_ok());
  ASSERT_TRUE(p.r.set_nonblocking(true).is_ok());
  orva::u8 b[4];
  // The pipe is empty but its write end is still open in p.w, which is what makes this EAGAIN.
  // With no writer left the read would succeed with 0, the end of file.
  auto r = p.r.read(MutBytes(b, 4));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().raw_os_error().value_or(0), EAGAIN);
  EXPECT_EQ(r.error().kind(), orva::io::ErrorKind::WouldBlock);
}

TEST(FileDesc, SetNonblockingTogglesTheFlag) {
  Pipe p = make_pipe();
  ASSERT_TRUE(p.r.set_nonblocking(true).is_ok());
  EXPECT_NE(fcntl(p.r.as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(p.r.set_nonblocking(false).is_ok());
  EXPECT_EQ(fcntl(p.r.as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(FileDesc, SetCloexec) {
  int p[2];
  // Plain pipe, not pipe2 with O_CLOEXEC, so that the flag starts out clear and set_cloexec has
  // something to change.
  ASSERT_EQ(pipe(p), 0);
  FileDesc r = FileDesc::from_raw_fd(p[0]);
  FileDesc w = FileDesc::from_raw_fd(p[1]);
  EXPECT_EQ(fcntl(r.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_TRUE(r.set_cloexec().is_ok());
  EXPECT_NE(fcntl(r.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_TRUE(r.set_cloexec().is_ok());  // already set: only the F_GETFD read
  EXPECT_NE(fcntl(r.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
  // Duplicating and closing yields a number that was valid a moment ago and is no longer open, so
  // reading its flags fails with EBADF. The wrapper gives the number up through into_raw_fd at the
  // end, as there is no open file behind it.
  int closed = dup(0);
  close(closed);
  FileDesc bad = FileDesc::from_raw_fd(closed);
  EXPECT_EQ(bad.set_cloexec().error().raw_os_error().value_or(0), EBADF);
  (void)std::move(bad).into_raw_fd();
}

TEST(FileDesc, TryCloneSharesTheOpenFile) {
  Pipe p = make_pipe();
  auto c = p.w.try_clone();
  ASSERT_TRUE(c.is_ok());
  // The clone must not land on 0, 1 or 2, where it would be taken for a standard stream.
  EXPECT_GE(c.value().as_raw_fd(), 3);
  EXPECT_NE(c.value().as_raw_fd(), p.w.as_raw_fd());
  EXPECT_NE(fcntl(c.value().as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
  // Written through the clone and read from the original pipe: both descriptors refer to the same
  // open file.
  ASSERT_TRUE(c.value().write(Bytes("z", 1)).is_ok());
  orva::u8 b;
  EXPECT_EQ(p.r.read(MutBytes(&b, 1)).value(), 1u);
  EXPECT_EQ(b, 'z');
}

TEST(FileDesc, ReadBufFillsOnlyWhatWasRead) {
  Pipe p = make_pipe();
  ASSERT_TRUE(p.w.write(Bytes("abc", 3)).is_ok());
  orva::u8 storage[16];
  // The filler marks bytes nobody has written. After a 3-byte read storage[3] must still hold
  // 0xEE.
  std::memset(storage, 0xEE, sizeof storage);
  BorrowedBuf buf = BorrowedBuf::uninit(storage, sizeof storage);
  ASSERT_TRUE(p.r.read_buf(buf.unfilled()).is_ok());
  EXPECT_EQ(buf.len(), 3u);
  EXPECT_EQ(buf.init_len(), 3u);  // the descriptor read initialised nothing else
  EXPECT_EQ(storage[3], 0xEE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), 3), "abc");
}

TEST(FileDesc, VectoredListsAreCappedAt1024Elements) {
  Pipe p = make_pipe();
  std::vector<char> src(1500);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<char>('a' + i % 26);
  std::vector<IoSlice> out(1500);
  // One byte per slice, so that a byte count is also a count of the elements the kernel accepted.
  for (size_t i = 0; i < out.size(); ++i) out[i] = IoSlice(&src[i], 1);
  auto w = p.w.write_vectored(orva::Slice<const IoSlice>(out.data(), out.size()));
  ASSERT_TRUE(w.is_ok()) << "an uncapped list fails with EINVAL";
  EXPECT_EQ(w.value(), 1024u);
  // The other 1500 - 1024 = 476 bytes go in with a plain write. The pipe then holds all 1500, so a
  // vectored read that stops at 1024 was stopped by the cap and not by a lack of data.
  ASSERT_TRUE(p.w.write(Bytes(src.data() + 1024, 476)).is_ok());

  std::vector<char> dst(1500, 0);
  std::vector<IoSliceMut> in(1500);
  for (size_t i = 0; i < in.size(); ++i) in[i] = IoSliceMut(&dst[i], 1);
  auto r = p.r.read_vectored(orva::Slice<IoSliceMut>(in.data(), in.size()));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), 1024u);
  EXPECT_EQ(std::string(dst.data(), 1024), std::string(src.data(), 1024));
  // dst began as zeros and src holds only letters, so a zero here shows that element 1024 was not
  // filled.
  EXPECT_EQ(dst[1024], 0);
  EXPECT_TRUE(p.w.is_write_vectored());
  EXPECT_TRUE(p.r.is_read_vectored());
}

TEST(FileDesc, PositionalReadsAndWrites) {
  std::string path = temp_path();
  FileDesc f = FileDesc::from_raw_fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(f.write_at(Bytes("0123456789", 10), 0).value(), 10u);
  // The file becomes 0123AB6789, so four bytes from offset 3 are 3AB6.
  ASSERT_EQ(f.write_at(Bytes("AB", 2), 4).value(), 2u);
  orva::u8 b[4];
  ASSERT_EQ(f.read_at(MutBytes(b, 4), 3).value(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "3AB6");
  EXPECT_EQ(lseek(f.as_raw_fd(), 0, SEEK_CUR), 0);  // positional calls leave the offset alone

  orva::u8 storage[8];
  BorrowedBuf buf = BorrowedBuf::uninit(storage, sizeof storage);
  // Offset 8 of a ten-byte file leaves two bytes. The 8-byte buffer is filled only that far, and
  // this is not an error.
  ASSERT_TRUE(f.read_buf_at(buf.unfilled(), 8).is_ok());
  EXPECT_EQ(buf.len(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), 2), "89");

  char x = 'x', y = 'y';
  IoSlice ws[2] = {IoSlice(&x, 1), IoSlice(&y, 1)};
  // Two one-byte slices replace the leading 01 with xy; the vectored read below collects them from
  // the same offset.
  ASSERT_EQ(f.write_vectored_at(orva::Slice<const IoSlice>(ws, 2), 0).value(), 2u);
  char r0 = 0, r1 = 0;
  IoSliceMut rs[2] = {IoSliceMut(&r0, 1), IoSliceMut(&r1, 1)};
  ASSERT_EQ(f.read_vectored_at(orva::Slice<IoSliceMut>(rs, 2), 0).value(), 2u);
  EXPECT_EQ(r0, 'x');
  EXPECT_EQ(r1, 'y');
  unlink(path.c_str());
}

TEST(FileDesc, SetCloexecWritesOnlyWhenTheFlagIsMissing) {
  // The trace maps four fcntl calls to three operations on descriptor 20. The first set_cloexec
  // reads the flags and writes them, the second reads them and stops, and the clone is a single
  // F_DUPFD_CLOEXEC.
  auto r = orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("fd_probe"),
      .args = {"cloexec"},
      .env = {{"ORVA_FAULT_RW_TRACE", "20"}},
      .fault_preload = true,
  });
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "set_cloexec ok\nset_cloexec ok\nclone ok\n");
  // F_GETFD is 1, F_SETFD 2, F_DUPFD_CLOEXEC 1030.
  EXPECT_EQ(r.err, "fcntl 20 1\nfcntl 20 2\nfcntl 20 1\nfcntl 20 1030\n") << orva_test::describe(r);
}

TEST(FileDesc, HugeRequestsAreCappedAtTheLargestSignedSize) {
  auto r = orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("fd_probe"),
      .args = {"huge"},
      .env = {{"ORVA_FAULT_RW_TRACE", "20"}},
      .fault_preload = true,
  });
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  // The scalar calls are capped at 2^63 - 1 bytes, the largest count a signed 64-bit result can
  // report. For writev and readv the last number counts list elements, not bytes.
  EXPECT_EQ(r.err,
            "read 20 9223372036854775807\n"
            "write 20 9223372036854775807\n"
            "pread64 20 9223372036854775807\n"
            "pwrite64 20 9223372036854775807\n"
            "writev 20 1024\n"
            "readv 20 1024\n")
      << orva_test::describe(r);
}

TEST(FileDesc, RawCallsHandBackEintrWhileProtocolsRetry) {
  auto r = orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("fd_probe"),
      .args = {"eintr"},
      .env = {{"ORVA_FAULT_WRITE", "eintr:21"}, {"ORVA_FAULT_READ", "eintr:20"}},
      .fault_preload = true,
  });
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  // Error 4 is EINTR. The raw calls report it to the caller and succeed when called again, while
  // write_all and read_exact finish with ok.
  EXPECT_EQ(r.out,
            "raw write err 4\n"
            "raw write ok 6\n"
            "raw read err 4\n"
            "raw read ok 3\n"
            "write_all ok\n"
            "read_exact ok\n"
            "data abcdefghij\n"
            "read_to_end ok 0\n")
      << orva_test::describe(r);
}

#include "support/render.hpp"

TEST(FileDesc, DebugIsATuple) {
  FileDesc f = FileDesc::from_raw_fd(dup(0));
  // dup may return any free number, so the expected text is built from the descriptor itself. The
  // alternate form puts the field on its own indented line with a trailing comma.
  int n = f.as_raw_fd();
  EXPECT_EQ(orva_test::show<"{:?}">(f), "FileDesc(" + std::to_string(n) + ")");
  EXPECT_EQ(orva_test::show<"{:#?}">(f), "FileDesc(\n    " + std::to_string(n) + ",\n)");
}

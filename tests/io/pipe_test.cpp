// Anonymous pipes: both ends close-on-exec, bytes round-trip in order, end
// of input once the writer is gone, duplicates that are the same pipe, and
// the OS error when the descriptor table is full.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <orva/io/pipe.hpp>
#include <orva/io/write.hpp>

#include "support/child.hpp"
#include "support/render.hpp"

namespace {

using orva::Bytes;
using orva::MutBytes;

// Close-on-exec is a descriptor flag, read with F_GETFD. F_GETFL returns the status flags and
// would not show it.
bool cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Makes a single read call and cuts the string to the count returned, so the result may be shorter
// than n. A failed read marks the test as failed and yields an empty string.
std::string read_some(const orva::io::PipeReader& r, size_t n) {
  std::string s(n, '\0');
  auto got = r.read(MutBytes(reinterpret_cast<orva::u8*>(s.data()), n));
  EXPECT_TRUE(got.is_ok());
  s.resize(got.is_ok() ? got.value() : 0);
  return s;
}

}  // namespace

TEST(Pipe, BothEndsAreCloseOnExecAndBytesRoundTrip) {
  auto p = orva::io::pipe();
  ASSERT_TRUE(p.is_ok());
  auto& [reader, writer] = p.value();
  EXPECT_NE(reader.as_raw_fd(), writer.as_raw_fd());
  EXPECT_TRUE(cloexec(reader.as_raw_fd()));
  EXPECT_TRUE(cloexec(writer.as_raw_fd()));
  // The first descriptor pipe2 hands out is the read end.
  EXPECT_EQ((fcntl(reader.as_raw_fd(), F_GETFL) & O_ACCMODE), O_RDONLY);
  // The access mode is a small field, not a single bit, and O_RDONLY is 0, so the value has to be
  // masked and compared.
  EXPECT_EQ((fcntl(writer.as_raw_fd(), F_GETFL) & O_ACCMODE), O_WRONLY);

  auto w = writer.write(Bytes("demo::worker", 12));
  ASSERT_TRUE(w.is_ok());
  EXPECT_EQ(w.value(), 12u);
  EXPECT_EQ(read_some(reader, 4), "demo");
  // Asking for 64 bytes returns the 8 that are waiting. The writer is still open here, so reading
  // on until the end would block.
  EXPECT_EQ(read_some(reader, 64), "::worker");
}

TEST(Pipe, ReadToEndStopsWhenTheLastWriterCloses) {
  auto p = orva::io::pipe();
  ASSERT_TRUE(p.is_ok());
  // The two ends are moved out of the pair so that the writer can be destroyed first. As long as a
  // write end is open, read_to_end would wait for more input.
  orva::io::PipeReader reader = std::move(p.value().first);
  {
    orva::io::PipeWriter writer = std::move(p.value().second);
    auto clone = writer.try_clone();
    ASSERT_TRUE(clone.is_ok());
    // The duplicate must stay clear of 0 to 2, the numbers of the standard streams.
    EXPECT_GE(clone.value().as_raw_fd(), 3);
    EXPECT_TRUE(cloexec(clone.value().as_raw_fd()));
    // Writes through either handle go into the same pipe.
    ASSERT_TRUE(orva::io::as_dyn_write(writer).write_all(Bytes("tour::", 6)).is_ok());
    ASSERT_TRUE(orva::io::as_dyn_write(clone.value()).write_all(Bytes("main", 4)).is_ok());
  }
  orva::vec::Vec<orva::u8> out;
  // Both write handles were closed at the end of the block above, so the read finds the end after
  // 6 + 4 = 10 bytes.
  auto n = reader.read_to_end(out);
  ASSERT_TRUE(n.is_ok());
  EXPECT_EQ(n.value(), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.len()), "tour::main");
  // And again: end of input stays end of input.
  n = reader.read_to_end(out);
  ASSERT_TRUE(n.is_ok());
  EXPECT_EQ(n.value(), 0u);
}

TEST(Pipe, AWriteWithNoReaderLeftIsBrokenPipe) {
  // Runs in a child so that the changed signal disposition does not leak into the other tests.
  auto r = orva_test::run_in_child([] {
    // By default SIGPIPE would kill the process before write could return its error.
    signal(SIGPIPE, SIG_IGN);
    auto p = orva::io::pipe();
    if (p.is_err()) _exit(2);
    { auto gone = std::move(p.value().first); }
    // The read end was moved into a local that has already been destroyed, so this pipe has no
    // reader.
    auto w = p.value().second.write(Bytes("x", 1));
    std::printf("%s\n",
                w.is_err() && w.error().kind() == orva::io::ErrorKind::BrokenPipe ? "broken" : "?");
    std::fflush(stdout);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "broken\n");
}

TEST(Pipe, AFullDescriptorTableIsTheOsError) {
  auto r = orva_test::run_in_child([] {
    struct rlimit lim = {0, 0};
    getrlimit(RLIMIT_NOFILE, &lim);
    // With a soft limit of 0 no new descriptor can be opened, while those already open, such as
    // stdout, keep working. The limit applies to the whole process, hence the child.
    lim.rlim_cur = 0;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(2);
    auto p = orva::io::pipe();
    // Prints the OS error code, -1 for an error without one, or 0 if the pipe was opened after
    // all.
    std::printf("%d\n", p.is_err() ? p.error().raw_os_error().value_or(-1) : 0);
    std::fflush(stdout);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, std::to_string(EMFILE) + "\n");
}

TEST(Pipe, ConversionsKeepTheDescriptor) {
  auto p = orva::io::pipe();
  ASSERT_TRUE(p.is_ok());
  int rfd = p.value().first.as_raw_fd();
  orva::os::fd::OwnedFd owned = std::move(p.value().first).into_owned_fd();
  // The same number on each side of the conversions shows that ownership moved without duplicating
  // the descriptor.
  EXPECT_EQ(owned.as_raw_fd(), rfd);
  auto again = orva::io::PipeReader::from_owned_fd(std::move(owned));
  EXPECT_EQ(again.as_raw_fd(), rfd);
  EXPECT_EQ(orva_test::show<"{:?}">(again),
            "PipeReader(AnonPipe(FileDesc(" + std::to_string(rfd) + ")))");
  int wfd = p.value().second.as_raw_fd();
  EXPECT_EQ(orva_test::show<"{:?}">(p.value().second),
            "PipeWriter(AnonPipe(FileDesc(" + std::to_string(wfd) + ")))");
}

TEST(Pipe, AdoptingABadWriteEndPanicsAndClosesTheReadEnd) {
  auto r = orva_test::run_child(orva_test::ChildSpec{
      .program = orva_test::program_path("copy_probe"),
      .args = {"pipe-bad"},
      .env = {{"ORVA_FAULT_PIPE2_BAD_WRITE", "1"}},
      .fault_preload = true,
  });
  // Exit code 0 together with "panicked" on stdout means the program carried on after the panic
  // and could report on the read end.
  ASSERT_EQ(r.exit_code, 0) << orva_test::describe(r);
  EXPECT_EQ(r.out, "panicked\nread end closed\n");
  EXPECT_NE(r.err.find("\nfd != -1\n"), std::string::npos) << r.err;
}

// Owned and borrowed descriptors: closing, giving up ownership, duplication.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <orva/os/fd/owned.hpp>

#include "support/child.hpp"

using orva::os::fd::BorrowedFd;
using orva::os::fd::OwnedFd;

namespace {
// F_GETFD only reads the descriptor's flags, so probing changes nothing; it fails when the number
// is not open.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }
// Meaningful only for an open descriptor: a failing fcntl returns -1, which has every bit set and
// would read as true.
bool cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }
}  // namespace

TEST(OwnedFd, ClosesExactlyOnceOnDestruction) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    OwnedFd a = OwnedFd::from_raw_fd(p[0]);
    OwnedFd b = std::move(a);
    EXPECT_EQ(a.as_raw_fd(), -1);  // moved-from: the absent value
    EXPECT_FALSE(a.is_some());
    EXPECT_EQ(b.as_raw_fd(), p[0]);
    EXPECT_TRUE(is_open(p[0]));
  }
  // Only b still owned the descriptor when the scope ended.
  EXPECT_FALSE(is_open(p[0]));
  {
    OwnedFd w = OwnedFd::from_raw_fd(p[1]);
    int raw = std::move(w).into_raw_fd();
    EXPECT_EQ(raw, p[1]);
  }
  EXPECT_TRUE(is_open(p[1]));  // ownership was given up
  close(p[1]);
  { OwnedFd none = OwnedFd::none(); }  // destroying the absent value does nothing
}

TEST(OwnedFd, AdoptingMinusOnePanics) {
  // The unary plus turns each lambda into a plain function pointer, giving the list a single
  // element type. Each runs in a child because the panic is expected to end the process.
  for (auto fn :
       {+[] { (void)OwnedFd::from_raw_fd(-1); }, +[] { (void)BorrowedFd::borrow_raw(-1); }}) {
    auto r = orva_test::run_in_child(fn);
    EXPECT_NE(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_NE(r.err.find("fd != -1"), std::string::npos) << orva_test::describe(r);
  }
}

TEST(OwnedFd, DuplicatesAreCloseOnExecAndNeverBelowThree) {
  // Descriptor 0 is not close-on-exec; its duplicates must be.
  for (int source : {0, 1, 2}) {
    // The source is a duplicate because src closes what it owns; the standard descriptors
    // themselves are only borrowed.
    OwnedFd src = OwnedFd::from_raw_fd(dup(source));
    auto a = src.try_clone();
    ASSERT_TRUE(a.is_ok());
    EXPECT_GE(a.value().as_raw_fd(), 3);
    EXPECT_TRUE(cloexec(a.value().as_raw_fd()));
    auto b = BorrowedFd::borrow_raw(source).try_clone_to_owned();
    ASSERT_TRUE(b.is_ok());
    EXPECT_GE(b.value().as_raw_fd(), 3);
    EXPECT_TRUE(cloexec(b.value().as_raw_fd()));
  }
  // With 0, 1 and 2 free the duplicate still lands on 3 or above.
  auto r = orva_test::run_in_child([] {
    // Taken while 0 to 2 are open, so it lies above them and survives the closes. Each failing
    // step exits with its own code.
    int keep = dup(2);
    close(0);
    close(1);
    close(2);
    auto d = BorrowedFd::borrow_raw(keep).try_clone_to_owned();
    if (d.is_err()) _exit(10);
    int n = d.value().as_raw_fd();
    if (n < 3) _exit(11);
    if (!cloexec(n)) _exit(12);
    // open returns the lowest free number, so getting 0 shows the duplicate passed over a free
    // slot.
    int lowest = open("/dev/null", O_RDONLY);  // proves 0 was free
    _exit(lowest == 0 ? 0 : 13);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

TEST(OwnedFd, DuplicatingAClosedDescriptorIsTheOsError) {
  int fd = open("/dev/null", O_RDONLY);
  // The number stays a plausible descriptor but is no longer open; borrowing accepts it, and only
  // duplication reports the error.
  close(fd);
  auto r = BorrowedFd::borrow_raw(fd).try_clone_to_owned();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().raw_os_error().value_or(0), EBADF);
}

#include "support/render.hpp"

TEST(OwnedFd, DebugForms) {
  OwnedFd o = OwnedFd::from_raw_fd(dup(0));
  // The number depends on what is already open, so the expected texts are built from it.
  int n = o.as_raw_fd();
  EXPECT_EQ(orva_test::show<"{:?}">(o), "OwnedFd { fd: " + std::to_string(n) + " }");
  EXPECT_EQ(orva_test::show<"{:?}">(o.as_fd()), "BorrowedFd { fd: " + std::to_string(n) + " }");
  EXPECT_EQ(orva_test::show<"{:#?}">(o), "OwnedFd {\n    fd: " + std::to_string(n) + ",\n}");
}

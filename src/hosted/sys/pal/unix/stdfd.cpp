#include "hosted/sys/pal/unix/stdfd.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orva::sys::pal::unix {

namespace {

// Fills the lowest free descriptor, which is `fd` because the callers walk
// upwards. `devnull` is the /dev/null descriptor this walk opened, or -1.
void fill(int& devnull) {
  if (devnull != -1 && ::dup(devnull) != -1) return;
  // No O_CLOEXEC: the standard descriptors must survive exec.
  int fd = ::open("/dev/null", O_RDWR, 0);
  if (fd == -1) std::abort();
  devnull = fd;
}

}  // namespace

void repair_standard_descriptors() {
  pollfd pfds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  int devnull = -1;
  for (;;) {
    if (::poll(pfds, 3, 0) != -1) {
      for (const pollfd& p : pfds)
        if (p.revents & POLLNVAL) fill(devnull);
      return;
    }
    int e = errno;
    if (e == EINTR) continue;
    if (e == EINVAL || e == EAGAIN || e == ENOMEM) {
      for (int fd = 0; fd < 3; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) fill(devnull);
      return;
    }
    std::abort();
  }
}

}  // namespace orva::sys::pal::unix

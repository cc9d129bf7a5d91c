// Kernel copies and pipes seen from outside, run under the fault
// interposer, which traces and refuses the copy system calls:
//
//   copy_probe pipe-bad              io::pipe() when the write end comes back
//                                    as -1: the panic, and whether the read
//                                    end was closed
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <orva/io/pipe.hpp>
#include <orva/panic.hpp>
#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

namespace {

int pipe_bad() {
  // The lowest free descriptor is where pipe2 puts the read end.
  int lowest = ::dup(0);
  ::close(lowest);
  auto r = orva::panic::catch_unwind([] { (void)orva::io::pipe(); });
  std::fflush(stderr);
  std::printf("%s\n", r.is_err() ? "panicked" : "returned");
  if (r.is_err()) r.error().destroy();
  errno = 0;
  int alive = ::fcntl(lowest, F_GETFD);
  std::printf("read end %s\n", alive == -1 && errno == EBADF ? "closed" : "open");
  return 0;
}

}  // namespace

static orva::i32 zelk_main() {
  using namespace orva::sys::args::unix::imp;
  if (ARG_COUNT < 2) return 2;
  auto arg = [](orva::isize i) { return reinterpret_cast<const char*>(ARG_VALUES[i]); };
  const char* mode = arg(1);
  if (std::strcmp(mode, "pipe-bad") == 0) return pipe_bad();
  return 2;
}

ZELK_MAIN()

// Random bytes seen from outside, run under the fault interposer (which
// traces and refuses getrandom, traces opens and polls, and can make the
// device files fail):
//
//   random_probe OP...   each OP is insecure:N or secure:N; a "--" line on
//                        standard error separates them in the trace, and
//                        each prints "N bytes" (or "N bytes all zero")
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <orva/random.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/sys/random/linux.hpp>
#include <zmain.hpp>

static orva::i32 zelk_main() {
  using namespace orva::sys::args::unix::imp;
  // The device file the fallback opens is then descriptor 3.
  ::close_range(3, ~0u, 0);
  for (orva::isize i = 1; i < ARG_COUNT; ++i) {
    const char* op = reinterpret_cast<const char*>(ARG_VALUES[i]);
    const char* colon = std::strchr(op, ':');
    if (colon == nullptr) return 2;
    bool insecure = std::strncmp(op, "insecure", 8) == 0;
    size_t n = std::strtoull(colon + 1, nullptr, 10);
    std::vector<orva::u8> buf(n, 0);
    std::fflush(stdout);
    std::fprintf(stderr, "--\n");
    if (insecure)
      orva::sys::random::linux::getrandom(orva::MutBytes(buf.data(), n), true);
    else
      orva::random::DefaultRandomSource::fill_bytes(orva::MutBytes(buf.data(), n));
    bool zero = true;
    for (auto b : buf) zero = zero && b == 0;
    std::printf("%zu bytes%s\n", n, n != 0 && zero ? " all zero" : "");
  }
  return 0;
}

ZELK_MAIN()

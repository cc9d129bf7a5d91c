// Returns the exit code given as its first argument, after reporting what the
// runtime saw of the process.
#include <cstdio>
#include <cstdlib>

#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

static orva::i32 zelk_main() {
  using namespace orva::sys::args::unix::imp;
  std::printf("argc=%ld", static_cast<long>(ARG_COUNT));
  for (orva::isize i = 0; i < ARG_COUNT; ++i)
    std::printf(" [%s]", reinterpret_cast<const char*>(ARG_VALUES[i]));
  std::printf("\n");
  return ARG_COUNT > 1 ? std::atoi(reinterpret_cast<const char*>(ARG_VALUES[1])) : 0;
}

ZELK_MAIN()

// A panic two inlined calls deep inside functions with names in the legacy
// mangling scheme, for the backtrace listing: demangled names, innermost
// inlined function first, each with its file, line and column.
//   symbolize_names   panics with ZELK_BACKTRACE as set by the caller
#include <orva/panicking.hpp>
#include <orva/sys/backtrace.hpp>
#include <zmain.hpp>

using namespace orva;

namespace {
constexpr panic::Location HERE{Str("src/tour.zk"), 3, 5};
volatile int depth_seen = 0;
}  // namespace

// The names a compiler of the language gives these functions.
[[gnu::always_inline]] inline void tour_check(int x) __asm__("_ZN4tour5check17h00112233aabbccddE");
[[gnu::always_inline]] inline void tour_check(int x) {
  if (x > 2) panicking::panic("too deep", HERE);  // MARK:panic
}
[[gnu::always_inline]] inline void tour_step(int x) __asm__("_ZN4tour4step17h44556677eeff0011E");
[[gnu::always_inline]] inline void tour_step(int x) {
  depth_seen = x;
  tour_check(x + 1);  // MARK:check
}
[[gnu::noinline]] void tour_run(int x) __asm__("_ZN4tour3run17h8899aabbccddeeffE");
[[gnu::noinline]] void tour_run(int x) {
  tour_step(x * 2);  // MARK:step
  asm volatile("" ::: "memory");
}

int zelk_main() {
  sys::backtrace::__zelk_begin_short_backtrace([] { tour_run(depth_seen + 1); });
  return 0;
}

ZELK_MAIN()

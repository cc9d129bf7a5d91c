// Backtraces as values, and what happens when a thread runs out of stack.
//
// Capturing records three words per frame; names, files and lines are
// looked up when the value is first shown. `capture` honours
// ZELK_LIB_BACKTRACE (then ZELK_BACKTRACE); `force_capture` always records.
// A panic report prints the current stack itself when ZELK_BACKTRACE is
// set: "1" for the short form between the markers, "full" for every frame.
//
// Stack overflows need no code at all: every thread the library starts, and
// the main thread, has a guard range in the overflow registry and an
// alternate signal stack, so running past the end of a stack prints
//   thread 'demo-worker' (12345) has overflowed its stack
//   fatal runtime error: stack overflow, aborting
// and ends the process with SIGABRT instead of a bare segmentation fault.
#include <orva/backtrace.hpp>
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>

namespace {
[[gnu::noinline]] orva::backtrace::Backtrace tour_capture_here() {
  return orva::backtrace::Backtrace::force_capture();
}
}  // namespace

void tour_backtraces() {
  using orva::backtrace::Backtrace;
  using orva::backtrace::BacktraceStatus;
  Backtrace bt = tour_capture_here();
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("backtrace: captured={} frames={}\n",
                                           bt.status() == BacktraceStatus::Captured,
                                           bt.frames().len));
  // "{}" starts at the caller of force_capture; "{:#}" shows every frame
  // with its instruction pointer.
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("{}", bt));
  // Without ZELK_LIB_BACKTRACE or ZELK_BACKTRACE set, capture is switched off.
  Backtrace maybe = Backtrace::capture();
  orva::io::stdio::_print(ORVA_FORMAT_ARGS(
      "capture: {}\n",
      maybe.status() == BacktraceStatus::Captured ? orva::Str("captured") : orva::Str("disabled")));
}

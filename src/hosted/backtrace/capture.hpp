// The state behind a captured backtrace: the recorded frames in a one-time
// cell whose initialiser resolves them.
#pragma once

#include <orva/backtrace.hpp>
#include <orva/sync/lazy_lock.hpp>

namespace orva::backtrace {

struct Capture {
  usize first_shown = 0;
  detail::List<BacktraceFrame> frames;
};

// Holds the unresolved capture; running it resolves every frame under the
// backtrace lock.
struct LazyResolve {
  Capture capture;
  Capture operator()() &&;
};

struct CaptureCell {
  sync::LazyLock<Capture, LazyResolve> lazy;
  explicit CaptureCell(Capture&& c) : lazy(LazyResolve{std::move(c)}) {}
};

// The resolved capture of a captured backtrace, else null.
const Capture* resolved_capture(const Backtrace& b);

}  // namespace orva::backtrace

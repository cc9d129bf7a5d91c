// The backtrace style of panic reports, decided once per process.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <orva/env.hpp>
#include <orva/panic.hpp>

namespace orva::panic {

namespace {
// 0: not decided yet; otherwise the style + 1.
std::atomic<u8> BACKTRACE_STYLE_CACHE{0};

Option<BacktraceStyle> from_cache(u8 v) {
  if (v >= 1 && v <= 3) return static_cast<BacktraceStyle>(v - 1);
  return None;
}
}  // namespace

Option<BacktraceStyle> get_backtrace_style() {
  u8 cached = BACKTRACE_STYLE_CACHE.load(std::memory_order_acquire);
  if (cached != 0) return from_cache(cached);

  // Read under the environment lock, but without copying the value: this
  // also runs in the out-of-memory report.
  BacktraceStyle style;
  {
    auto guard = sys::env::unix::env_read_lock();
    const char* v = ::getenv("ZELK_BACKTRACE");
    if (v == nullptr || std::strcmp(v, "0") == 0)
      style = BacktraceStyle::Off;
    else if (std::strcmp(v, "full") == 0)
      style = BacktraceStyle::Full;
    else
      style = BacktraceStyle::Short;
  }

  u8 expected = 0;
  if (BACKTRACE_STYLE_CACHE.compare_exchange_strong(expected, static_cast<u8>(style) + 1,
                                                    std::memory_order_acq_rel))
    return style;
  return from_cache(expected);
}

void set_backtrace_style(BacktraceStyle style) {
  BACKTRACE_STYLE_CACHE.store(static_cast<u8>(style) + 1, std::memory_order_release);
}

}  // namespace orva::panic

// Panics inside the backtrace machinery. The program supplies its own
// allocation entry points and can refuse one chosen allocation; its
// allocation-failure hook panics, and its panic hook writes one line per
// panic ("hook: MESSAGE") without touching the backtrace lock. Actions, by
// argv[1]:
//   walk     a capture 100 calls deep, whose frame list must grow during
//            the walk: that growth is refused
//   resolve  a capture whose resolution is refused its first allocation;
//            its frames are asked for twice, each time under a catch
// With "default" as argv[2] the library's own hooks stay in place instead
// (both take the backtrace lock the capture already holds); with
// "default-panic" only the panic hook is the library's.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <orva/alloc.hpp>
#include <orva/backtrace.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/panicking/handler.hpp>
#include <orva/panicking/hook.hpp>
#include <orva/sys/args/unix.hpp>
#include <zmain.hpp>

using namespace orva;

namespace demo {

// 0: every allocation succeeds; n > 0: the n-th allocation from now fails.
long refuse_in = 0;

bool refused() { return refuse_in > 0 && --refuse_in == 0; }

}  // namespace demo

extern "C" {
void* __zelk_alloc(usize size, usize align) {
  if (demo::refused()) return nullptr;
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}
void* __zelk_alloc_zeroed(usize size, usize align) {
  if (demo::refused()) return nullptr;
  usize rounded = (size + align - 1) / align * align;
  void* p = std::aligned_alloc(align, rounded);
  if (p != nullptr) std::memset(p, 0, rounded);
  return p;
}
void* __zelk_realloc(void* p, usize, usize, usize new_size) {
  if (demo::refused()) return nullptr;
  return std::realloc(p, new_size);
}
void __zelk_dealloc(void* p, usize, usize) { std::free(p); }
}

namespace demo {

constexpr panic::Location HERE{Str("src/faults.zk"), 3, 1};

const char* arg(int i) {
  using namespace orva::sys::args::unix::imp;
  return ARG_COUNT > i ? reinterpret_cast<const char*>(ARG_VALUES[i]) : "";
}

void say(Str a, Str b = Str("")) {
  (void)!::write(2, a.ptr, a.len);
  (void)!::write(2, b.ptr, b.len);
  (void)!::write(2, "\n", 1);
}

void refuse_hook(alloc::Layout) { panicking::panic("demo: allocation refused", HERE); }

#define DEMO_FRAME asm volatile("" ::: "memory")

[[gnu::noinline]] void capture_deep(int depth) {
  if (depth > 0) {
    capture_deep(depth - 1);
    DEMO_FRAME;
    return;
  }
  // The list starts with room for a typical stack (one allocation); the
  // next one is its growth, made while the stack is being walked.
  refuse_in = 2;
  backtrace::Backtrace bt = backtrace::Backtrace::force_capture();
  say(Str("capture returned"));
}

void resolve() {
  backtrace::Backtrace bt = backtrace::Backtrace::force_capture();
  for (int round = 0; round < 2; ++round) {
    refuse_in = round == 0 ? 1 : 0;
    auto r = panic::catch_unwind([&] { return bt.frames().len; });
    if (r.is_ok()) {
      say(Str("frames resolved"));
      continue;
    }
    say(Str("caught: "), panicking::payload_as_str(r.error().as_ref()));
    r.error().destroy();
  }
}

i32 run() {
  const char* hooks = arg(2);
  if (std::strcmp(hooks, "default") != 0 && std::strcmp(hooks, "default-panic") != 0)
    panicking::set_hook_fn([](const panic::PanicHookInfo& info) {
      say(Str("hook: "), panicking::payload_as_str(info.payload));
    });
  if (std::strcmp(hooks, "default") != 0) alloc::set_alloc_error_hook(&refuse_hook);
  const char* action = arg(1);
  if (!std::strcmp(action, "walk")) capture_deep(100);
  if (!std::strcmp(action, "resolve")) resolve();
  return 0;
}

}  // namespace demo

static i32 zelk_main() { return demo::run(); }

ZELK_MAIN()

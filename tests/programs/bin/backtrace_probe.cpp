// Backtraces seen from a program whose main runs inside the begin marker.
// With DEMO_MAPS set, the memory map goes to standard output first.
// Actions, by argv[1]:
//   panic        demo::outer -> demo::inner -> panic
//   omit N       a run of N hidden frames between printed ones, then panic
//   deep         a panic 300 calls deep
//   capture      prints status, "{}", "{:#}" and "{:?}" of Backtrace::capture
//   force        the same for force_capture, plus the frames and the stack
//                as glibc's backtrace() sees it from the same function
//   oom          an infallible allocation that fails (the fault interposer
//                refuses it)
//   unwinding    a destructor captures while a panic unwinds through it
//   storm        8 threads capture and resolve in a loop while 8 others
//                panic (and catch) one after the other
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <orva/backtrace.hpp>
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/raw_vec.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/sys/backtrace.hpp>
#include <zmain.hpp>

using namespace orva;

namespace demo {

constexpr panic::Location HERE{Str("src/demo.zk"), 7, 9};

const char* arg(int i) {
  using namespace orva::sys::args::unix::imp;
  return ARG_COUNT > i ? reinterpret_cast<const char*>(ARG_VALUES[i]) : "";
}

// Every function below keeps its own frame: no inlining, no tail calls.
#define DEMO_FRAME asm volatile("" ::: "memory")

[[gnu::noinline]] void inner() { panicking::panic("demo failure", HERE); }
[[gnu::noinline]] void outer() {
  inner();
  DEMO_FRAME;
}

// p1 panics below a begin marker that sits below h1..hN, which sit below an
// end marker called from p2: h1..hN are hidden between printed frames.
int hidden_count = 0;
[[gnu::noinline]] void p1() { panicking::panic("after the hidden run", HERE); }
[[gnu::noinline]] void p1_entry() {
  p1();
  DEMO_FRAME;
}
[[gnu::noinline]] void hidden(int left) {
  if (left > 1)
    hidden(left - 1);
  else
    sys::backtrace::__zelk_begin_short_backtrace(&p1_entry);
  DEMO_FRAME;
}
// Hidden itself: with N == 1 only this frame lies between the markers.
[[gnu::noinline]] void hidden_entry(void*) {
  if (hidden_count > 1)
    hidden(hidden_count - 1);
  else
    sys::backtrace::__zelk_begin_short_backtrace(&p1_entry);
  DEMO_FRAME;
}
[[gnu::noinline]] void p2() {
  sys::backtrace::__zelk_end_short_backtrace(&hidden_entry, nullptr);
  DEMO_FRAME;
}

// Every path recurses or panics, which GCC takes for endless recursion; the
// panic at depth 0 is the way out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] void recurse(int depth) {
  if (depth == 0) panicking::panic("deep", HERE);
  recurse(depth - 1);
  DEMO_FRAME;
}
#pragma GCC diagnostic pop

void print_value(const backtrace::Backtrace& bt) {
  const char* status = bt.status() == backtrace::BacktraceStatus::Captured   ? "captured"
                       : bt.status() == backtrace::BacktraceStatus::Disabled ? "disabled"
                                                                             : "unsupported";
  io::stdio::_print(
      fmt::format_args<"status {}\n[{}]\n[{:#}]\n[{:?}]\n">(Str::from_cstr(status), bt, bt, bt));
}

// The setting is decided by the first capture; flipping the environment
// afterwards changes nothing.
[[gnu::noinline]] void capture() {
  backtrace::Backtrace bt = backtrace::Backtrace::capture();
  print_value(bt);
  ::setenv("ZELK_LIB_BACKTRACE", bt.status() == backtrace::BacktraceStatus::Disabled ? "1" : "0",
           1);
  backtrace::Backtrace again = backtrace::Backtrace::capture();
  std::printf("again %s\n", again.status() == bt.status() ? "same" : "changed");
  DEMO_FRAME;
}

// A capture while this thread unwinds a panic.
struct CaptureOnDrop {
  ~CaptureOnDrop() {
    backtrace::Backtrace bt = backtrace::Backtrace::force_capture();
    std::printf("unwinding capture %s %zu\n",
                bt.status() == backtrace::BacktraceStatus::Captured ? "captured" : "other",
                bt.frames().len);
    std::fflush(stdout);
  }
};
[[gnu::noinline]] void unwinding() {
  CaptureOnDrop c;
  panicking::panic("unwinding", HERE);
}

// The captured frames and, from the same function, glibc's view of the
// stack; the caller of this function is the first frame both should share.
[[gnu::noinline]] void force() {
  void* glibc[256];
  int n = ::backtrace(glibc, 256);
  backtrace::Backtrace bt = backtrace::Backtrace::force_capture();
  print_value(bt);
  std::printf("force_capture %p\nthis %p\n",
              reinterpret_cast<void*>(&backtrace::Backtrace::force_capture),
              reinterpret_cast<void*>(&force));
  for (const backtrace::BacktraceFrame& f : bt.frames())
    std::printf("frame ip=%zx sp=%zx sym=%zx symbols=%zu\n", f.frame().ip, f.frame().sp,
                f.frame().symbol_address, f.symbols().len);
  for (int i = 0; i < n; ++i) std::printf("glibc %p\n", glibc[i]);
  if (!bt.frames().empty())
    io::stdio::_print(fmt::format_args<"first {:?}\n">(bt.frames()[0].frame()));
  std::fflush(stdout);
  DEMO_FRAME;
}

[[gnu::noinline]] void oom() {
  raw_vec::RawVecInner v = raw_vec::RawVecInner::with_capacity(1 << 20, raw_vec::ElemLayout{1, 1});
  (void)v;
}

std::atomic<bool> stop{false};

void* capturer(void*) {
  while (!stop.load()) {
    backtrace::Backtrace bt = backtrace::Backtrace::force_capture();
    (void)bt.frames();
  }
  return nullptr;
}

void* panicker(void* p) {
  auto r = panic::catch_unwind([p] {
    panicking::panic_fmt(ORVA_FORMAT_ARGS("worker {} gives up", reinterpret_cast<usize>(p)), HERE);
  });
  if (r.is_err()) r.error().destroy();
  return nullptr;
}

void storm() {
  pthread_t cap[8], pan[8];
  for (auto& t : cap) pthread_create(&t, nullptr, &capturer, nullptr);
  for (usize i = 0; i < 8; ++i)
    pthread_create(&pan[i], nullptr, &panicker, reinterpret_cast<void*>(i));
  for (auto& t : pan) pthread_join(t, nullptr);
  stop.store(true);
  for (auto& t : cap) pthread_join(t, nullptr);
}

// The memory map on standard output, so that a test can tell which object
// and which offset each printed address belongs to.
void print_maps() {
  FILE* f = std::fopen("/proc/self/maps", "r");
  char line[4096];
  while (f && std::fgets(line, sizeof line, f)) std::printf("map %s", line);
  if (f) std::fclose(f);
  std::fflush(stdout);
}

i32 run() {
  const char* action = arg(1);
  if (std::getenv("DEMO_MAPS")) print_maps();
  if (!std::strcmp(action, "panic")) outer();
  if (!std::strcmp(action, "omit")) {
    hidden_count = std::atoi(arg(2));
    p2();
  }
  if (!std::strcmp(action, "deep")) recurse(300);
  if (!std::strcmp(action, "capture")) capture();
  if (!std::strcmp(action, "force")) force();
  if (!std::strcmp(action, "oom")) oom();
  if (!std::strcmp(action, "storm")) storm();
  if (!std::strcmp(action, "unwinding")) unwinding();
  return 0;
}

}  // namespace demo

static i32 zelk_main() {
  return sys::backtrace::__zelk_begin_short_backtrace([] { return demo::run(); });
}

ZELK_MAIN()

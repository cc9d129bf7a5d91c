// Faults that meet the stack-guard registry while a thread is changing it.
// The program supplies its own allocation entry points; once armed, the
// first large allocation on a spawned thread (a node of the registry's map,
// made while the registering thread holds the registry's spin word) is
// trapped. Threads are spawned one by one, each staying alive, until one of
// them splits the map's root and so meets the trap. Actions, by argv[1]:
//   modify     the trapped thread writes to a read-only page
//   deadlock   the trapped thread stays inside the allocator for good; the
//              main thread then writes to a read-only page
//   sent       no trap: while threads start and end in a loop, the main
//              thread sends itself SIGSEGV again and again (putting the
//              library's handler back each time), so that registry changes
//              meet the handler holding the spin word; prints "done" once
//              every thread has started and ended
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <orva/string.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/thread/spawn.hpp>
#include <zmain.hpp>

using namespace orva;

namespace demo {

std::atomic<bool> armed{false};
std::atomic<bool> trapped{false};
bool fault_when_trapped = false;
pid_t main_tid;
volatile int* read_only_page;

void fault_on_read_only_page() { *read_only_page = 1; }

// Map nodes are several hundred bytes; nothing else a spawned thread of
// this program allocates comes near that.
constexpr usize TRAP_SIZE = 512;

void maybe_trap(usize size) {
  if (size < TRAP_SIZE || !armed.load() || gettid() == main_tid) return;
  armed.store(false);
  trapped.store(true);
  if (fault_when_trapped) fault_on_read_only_page();
  for (;;) pause();
}

}  // namespace demo

extern "C" {
void* __zelk_alloc(usize size, usize align) {
  demo::maybe_trap(size);
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}
void* __zelk_alloc_zeroed(usize size, usize align) {
  demo::maybe_trap(size);
  usize rounded = (size + align - 1) / align * align;
  void* p = std::aligned_alloc(align, rounded);
  if (p != nullptr) std::memset(p, 0, rounded);
  return p;
}
void* __zelk_realloc(void* p, usize, usize, usize new_size) {
  demo::maybe_trap(new_size);
  return std::realloc(p, new_size);
}
void __zelk_dealloc(void* p, usize, usize) { std::free(p); }
}

namespace demo {

const char* arg(int i) {
  using namespace orva::sys::args::unix::imp;
  return ARG_COUNT > i ? reinterpret_cast<const char*>(ARG_VALUES[i]) : "";
}

std::atomic<bool> release{false};
std::atomic<int> started{0};

i32 trap(bool fault) {
  fault_when_trapped = fault;
  armed.store(true);
  for (int i = 0; i < 64 && !trapped.load(); ++i) {
    int before = started.load();
    auto h = thread::builder::Builder::new_()
                 .stack_size(64 * 1024)
                 .name(string::String::from(Str("demo-holder")))
                 .spawn([] {
                   started.fetch_add(1);
                   while (!release.load()) sched_yield();
                 });
    if (h.is_err()) return 3;
    // Detached: the threads stay until the process ends.
    { auto drop = std::move(h.value()); }
    while (started.load() == before && !trapped.load()) sched_yield();
  }
  if (!trapped.load()) {
    std::printf("never trapped\n");
    return 4;
  }
  fault_on_read_only_page();
  return 5;
}

std::atomic<bool> stop_sending{false};
std::atomic<int> lifecycles{0};

i32 sent() {
  struct sigaction library;
  sigaction(SIGSEGV, nullptr, &library);
  auto changer = thread::spawn([] {
    for (int i = 0; i < 20000; ++i) {
      auto h = thread::spawn([] {});
      (void)std::move(h).join();
      lifecycles.fetch_add(1);
    }
    stop_sending.store(true);
  });
  // A bound against a changer that never comes back: no thread started
  // and ended for ten seconds.
  timespec last;
  clock_gettime(CLOCK_MONOTONIC, &last);
  int seen = 0;
  long sends = 0;
  while (!stop_sending.load()) {
    sigaction(SIGSEGV, &library, nullptr);
    raise(SIGSEGV);
    if (++sends % 256 != 0) continue;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int done = lifecycles.load();
    if (done != seen) {
      seen = done;
      last = now;
    } else if (now.tv_sec - last.tv_sec > 10) {
      std::printf("changer stuck\n");
      std::fflush(stdout);
      _exit(9);
    }
  }
  (void)std::move(changer).join();
  std::printf("done\n");
  return sends > 0 ? 0 : 6;
}

i32 run() {
  main_tid = gettid();
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 7;
  read_only_page = static_cast<volatile int*>(page);
  const char* action = arg(1);
  if (!std::strcmp(action, "modify")) return trap(true);
  if (!std::strcmp(action, "deadlock")) return trap(false);
  if (!std::strcmp(action, "sent")) return sent();
  return 2;
}

}  // namespace demo

static i32 zelk_main() { return demo::run(); }

ZELK_MAIN()

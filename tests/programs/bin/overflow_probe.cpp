// Stack overflows and other faults, seen from a whole process. Lines on
// standard output are flushed at once, so that they survive the fault.
// Actions, by argv[1]:
//   main           the main thread recurses without end
//   thread NAME    a spawned thread (named NAME, or unnamed for "-") does
//   null           a write through a null pointer
//   rodata         a write to a read-only page
//   raise          SIGSEGV and SIGBUS raised by hand: the handler returns
//                  and leaves the default action in place
//   own            (the program installs its own SIGSEGV handler before the
//                  runtime starts) prints what the runtime left in place
//   ownboth        the same with the program's own SIGSEGV and SIGBUS
//                  handlers, and a spawned thread's alternate stack
//   altstack       the main thread's and a spawned thread's alternate stack
//                  as sigaltstack and /proc/self/maps show it, and whether
//                  the thread's stack is still mapped after it ended
//   cleanup        main returns; an exit handler then reports the main
//                  thread's alternate stack
//   exit_thread    a spawned thread calls process::exit while the main
//                  thread waits for it; an exit handler (on that thread)
//                  reports both threads' alternate stacks
//   attrfail       a spawned thread reports its alternate stack and then
//                  recurses without end
//   storm          32 spawned threads recurse without end at the same time
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <orva/process.hpp>
#include <orva/rt.hpp>
#include <orva/string.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/thread/spawn.hpp>

using namespace orva;

namespace demo {

const char* arg(int i) {
  using namespace orva::sys::args::unix::imp;
  return ARG_COUNT > i ? reinterpret_cast<const char*>(ARG_VALUES[i]) : "";
}

void say(const char* fmt, long v) {
  std::printf(fmt, v);
  std::fflush(stdout);
}

long tid() { return static_cast<long>(::syscall(SYS_gettid)); }

// Deep enough to pass any guard page in a few calls; the volatile buffer
// keeps every frame on the stack.
volatile bool keep_going = true;
[[gnu::noinline]] int recurse(int n) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(n);
  int r = keep_going ? recurse(n + 1) : 0;
  return r + pad[0];
}

constexpr usize THREAD_STACK = 256 * 1024;

template <typename F>
void spawn_and_join(const char* name, F f) {
  auto b = thread::builder::Builder::new_().stack_size(THREAD_STACK);
  if (name != nullptr) b = std::move(b).name(string::String::from(Str::from_cstr(name)));
  auto h = std::move(b).spawn(f);
  if (h.is_err()) {
    std::printf("spawn failed\n");
    std::exit(3);
  }
  (void)std::move(h.value()).join();
}

// The alternate stack of the calling thread and, from /proc/self/maps, the
// mapping around it.
void report_altstack(const char* who) {
  stack_t ss;
  sigaltstack(nullptr, &ss);
  if (ss.ss_flags & SS_DISABLE) {
    std::printf("%s none\n", who);
    std::fflush(stdout);
    return;
  }
  unsigned long sp = reinterpret_cast<unsigned long>(ss.ss_sp);
  std::printf("%s size %zu\n", who, ss.ss_size);
  FILE* f = std::fopen("/proc/self/maps", "r");
  char line[512];
  unsigned long prev_start = 0, prev_end = 0;
  char prev_perms[8] = "";
  while (f && std::fgets(line, sizeof line, f)) {
    unsigned long a, b;
    char perms[8];
    if (std::sscanf(line, "%lx-%lx %7s", &a, &b, perms) != 3) continue;
    if (a == sp) {
      std::printf("%s mapping %s %lu\n", who, perms, b - a);
      if (prev_end == a) std::printf("%s below %s %lu\n", who, prev_perms, prev_end - prev_start);
    }
    prev_start = a;
    prev_end = b;
    std::memcpy(prev_perms, perms, sizeof perms);
  }
  if (f) std::fclose(f);
  std::fflush(stdout);
}

// The usable start of the calling thread's alternate stack, or 0.
unsigned long altstack_start() {
  stack_t ss;
  sigaltstack(nullptr, &ss);
  return (ss.ss_flags & SS_DISABLE) ? 0 : reinterpret_cast<unsigned long>(ss.ss_sp);
}

bool mapped_at(unsigned long start) {
  FILE* f = std::fopen("/proc/self/maps", "r");
  char line[512];
  bool found = false;
  while (f && std::fgets(line, sizeof line, f)) {
    unsigned long a, b;
    if (std::sscanf(line, "%lx-%lx", &a, &b) == 2 && a <= start && start < b) found = true;
  }
  if (f) std::fclose(f);
  return found;
}

unsigned long main_altstack = 0;
unsigned long thread_altstack = 0;

void after_cleanup() {
  std::printf("main altstack %s, %s\n", altstack_start() == 0 ? "disabled" : "enabled",
              mapped_at(main_altstack) ? "mapped" : "unmapped");
  std::fflush(stdout);
}

void after_exit_from_thread() {
  std::printf("main's stack %s\n", mapped_at(main_altstack) ? "mapped" : "unmapped");
  std::printf("exiting thread's stack %s, %s\n",
              altstack_start() == thread_altstack ? "in place" : "changed",
              mapped_at(thread_altstack) ? "mapped" : "unmapped");
  std::fflush(stdout);
}

const char* disposition(int sig) {
  struct sigaction sa;
  sigaction(sig, nullptr, &sa);
  if (sa.sa_handler == SIG_DFL) return "default";
  if ((sa.sa_flags & (SA_SIGINFO | SA_ONSTACK)) == (SA_SIGINFO | SA_ONSTACK)) return "library";
  return "other";
}

void own_handler(int) {}

std::atomic<int> ready{0};

i32 run() {
  const char* action = arg(1);
  if (!std::strcmp(action, "main")) {
    say("tid %ld\n", tid());
    return recurse(0);
  }
  if (!std::strcmp(action, "thread")) {
    const char* name = std::strcmp(arg(2), "-") ? arg(2) : nullptr;
    spawn_and_join(name, [] {
      say("tid %ld\n", tid());
      recurse(0);
    });
  }
  if (!std::strcmp(action, "null")) {
    volatile int* p = nullptr;
    *p = 1;
  }
  if (!std::strcmp(action, "rodata")) {
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    say("page %ld\n", page != MAP_FAILED);
    *static_cast<volatile int*>(page) = 1;
  }
  if (!std::strcmp(action, "raise")) {
    for (int sig : {SIGSEGV, SIGBUS}) {
      std::printf("before %s\n", disposition(sig));
      raise(sig);
      std::printf("after %s\n", disposition(sig));
    }
    return 0;
  }
  if (!std::strcmp(action, "own") || !std::strcmp(action, "ownboth")) {
    for (int sig : {SIGSEGV, SIGBUS}) {
      struct sigaction sa;
      sigaction(sig, nullptr, &sa);
      std::printf("%s %s\n", sig == SIGSEGV ? "segv" : "bus",
                  sa.sa_handler == &own_handler ? "own" : disposition(sig));
    }
    report_altstack("main");
    if (!std::strcmp(action, "ownboth"))
      spawn_and_join("demo-alt", [] { report_altstack("thread"); });
    return 0;
  }
  if (!std::strcmp(action, "altstack")) {
    report_altstack("main");
    spawn_and_join("demo-alt", [] {
      report_altstack("thread");
      thread_altstack = altstack_start();
    });
    if (thread_altstack != 0)
      std::printf("ended thread's stack %s\n", mapped_at(thread_altstack) ? "mapped" : "unmapped");
    return 0;
  }
  if (!std::strcmp(action, "cleanup")) {
    main_altstack = altstack_start();
    std::atexit(&after_cleanup);
    std::printf("main altstack %s\n", main_altstack == 0 ? "disabled" : "enabled");
    return 0;
  }
  if (!std::strcmp(action, "exit_thread")) {
    main_altstack = altstack_start();
    spawn_and_join("demo-exit", [] {
      thread_altstack = altstack_start();
      std::printf("stacks %s\n", main_altstack != 0 && thread_altstack != 0 ? "both" : "missing");
      std::atexit(&after_exit_from_thread);
      process::exit(0);
    });
    return 8;
  }
  if (!std::strcmp(action, "attrfail")) {
    spawn_and_join("demo-noattr", [] {
      report_altstack("thread");
      recurse(0);
    });
  }
  if (!std::strcmp(action, "storm")) {
    constexpr int N = 32;
    thread::JoinHandle<thread::Unit>* handles[N];
    for (int i = 0; i < N; ++i) {
      auto h = thread::builder::Builder::new_()
                   .stack_size(THREAD_STACK)
                   .name(string::String::from(Str("demo-storm")))
                   .spawn([] {
                     say("tid %ld\n", tid());
                     ready.fetch_add(1);
                     while (ready.load() < N) sched_yield();
                     recurse(0);
                   });
      if (h.is_err()) return 3;
      handles[i] = new thread::JoinHandle<thread::Unit>(std::move(h.value()));
    }
    for (auto* h : handles) (void)std::move(*h).join();
  }
  return 2;
}

}  // namespace demo

extern "C" int main(int argc, char** argv) {
  if (argc > 1 && (!std::strcmp(argv[1], "own") || !std::strcmp(argv[1], "ownboth"))) {
    struct sigaction sa = {};
    sa.sa_handler = &demo::own_handler;
    sigaction(SIGSEGV, &sa, nullptr);
    if (!std::strcmp(argv[1], "ownboth")) sigaction(SIGBUS, &sa, nullptr);
  }
  static const rt::MainFnVTable table = {[](void*) {}, 0, 1,
                                         [](const void*) -> i32 { return demo::run(); }};
  rt::MainFn f{nullptr, &table};
  return static_cast<int>(
      rt::lang_start_internal(f, argc, reinterpret_cast<const u8* const*>(argv), 0));
}

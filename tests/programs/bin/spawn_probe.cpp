// Native threads seen from a program: kernel names, stack sizes, panics,
// failure paths. The first argument picks the scenario; results go to
// standard output one per line.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <orva/fmt/args.hpp>
#include <orva/io/error.hpp>
#include <orva/panicking.hpp>
#include <orva/string.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/sys/thread/unix.hpp>
#include <orva/thread/functions.hpp>
#include <orva/thread/spawn.hpp>
#include <zmain.hpp>

#include "support/sink.hpp"

namespace th = orva::thread;
using orva::thread::thread::Thread;

namespace {

// An index at or past ARG_COUNT gives an empty string, so callers can't tell a missing argument
// from an empty one. panics() uses this to leave its thread unnamed, and zelk_main() ends with
// status 2 when there is no scenario.
std::string arg(int i) {
  using namespace orva::sys::args::unix::imp;
  return i < ARG_COUNT ? reinterpret_cast<const char*>(ARG_VALUES[i]) : "";
}

// Asks the kernel, not the runtime, for the name, so it has to run on the thread in question. The
// path goes through the thread's own task directory because /proc/self/comm would give the main
// thread's name.
std::string comm_of_current() {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/comm",
                static_cast<long>(::syscall(SYS_gettid)));
  FILE* f = std::fopen(path, "r");
  if (!f) return "<unreadable>";
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string s(buf, n);
  // The kernel ends the file with one newline; only that one is removed, so a name that itself
  // ends in a newline keeps it.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

orva::string::String owned(const std::string& s) {
  orva::string::String out;
  out.push_str(orva::Str(s));
  return out;
}

// Shows names byte by byte, so one cut inside a UTF-8 character still prints exactly. The loop
// variable is unsigned because a negative char would be sign-extended: 0xc3 has to give "c3", not
// "ffffffc3" cut to fit.
std::string hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

std::string display(const orva::io::Error& e) { return orva_test::display(e); }

// Measures the calling thread, so callers run it inside the thread they want to know about. A
// result of 0 means the attributes could not be read.
size_t own_stack_size() {
  pthread_attr_t a;
  if (pthread_getattr_np(pthread_self(), &a) != 0) return 0;
  size_t s = 0;
  pthread_attr_getstacksize(&a, &s);
  pthread_attr_destroy(&a);
  return s;
}

// What the C library gives a thread created with a stack attribute of `size`.
size_t oracle_stack_size(size_t size) {
  pthread_attr_t a;
  pthread_attr_init(&a);
  // A size below the C library's minimum is refused here, and the result is 0 with no thread
  // started.
  if (pthread_attr_setstacksize(&a, size) != 0) return 0;
  pthread_t t;
  size_t seen = 0;
  pthread_create(
      &t, &a,
      [](void* p) -> void* {
        *static_cast<size_t*>(p) = own_stack_size();
        return nullptr;
      },
      &seen);
  // The thread writes through a pointer to seen on this stack, so the join must come before the
  // value is read and before the function returns.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&a);
  return seen;
}

size_t glibc_min_stack() {
  pthread_attr_t a;
  pthread_attr_init(&a);
  // Looked up at run time because the function is internal to glibc and no header declares it.
  // Where it is not found the minimum counts as 0, and stacks() then compares every request
  // unchanged.
  auto f = reinterpret_cast<size_t (*)(const pthread_attr_t*)>(
      dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
  size_t m = f ? f(&a) : 0;
  pthread_attr_destroy(&a);
  return m;
}

int names() {
  std::printf("main=%s\n", comm_of_current().c_str());
  // Linux keeps 15 bytes of a thread name plus a zero. The cases are 20 bytes, exactly 15, one too
  // many, eight two-byte characters (16 bytes, so a cut at 15 splits the last one), empty, and a
  // single byte.
  const std::string cases[] = {"abcdefghijklmnopqrst",
                               "fifteen-bytes-x",
                               "sixteen-bytes-xy",
                               "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
                               "",
                               "w"};
  for (const std::string& c : cases) {
    auto h = th::builder::Builder::new_().name(owned(c)).spawn([] { return comm_of_current(); });
    // The name travels back as the thread's result, since its /proc entry is gone once it has
    // ended.
    std::string seen = std::move(h.value()).join().take_value();
    std::printf("named %s -> %s\n", hex(c).c_str(), hex(seen).c_str());
  }
  auto h = th::spawn([] { return comm_of_current(); });
  std::printf("unnamed -> %s\n", std::move(h).join().take_value().c_str());
  std::fflush(stdout);
  return 0;
}

// A handle without a name whose identity is the main thread's: named "main".
int main_handle() {
  std::string seen;
  struct Call {
    std::string* out;
    void operator()() { *out = comm_of_current(); }
  };
  // Only the identity is borrowed: the callable still runs on a new native thread, which is why
  // its kernel name can be compared with "main".
  Thread t = Thread::new_(orva::thread::id::ThreadId{orva::rt::MAIN_THREAD_ID}, orva::None);
  auto* init = th::lifecycle::ThreadInit::make(t, th::lifecycle::BoxFnOnce::make(Call{&seen}));
  auto native = orva::sys::thread::unix::Thread::new_(0, init);
  if (native.is_err()) return 3;
  // Call holds a pointer to seen, so seen may be read only after this join.
  native.take_value().join();
  std::printf("main-id handle -> %s\n", seen.c_str());
  std::fflush(stdout);
  return 0;
}

// A start callable that lets a panic escape (the front end never does).
int raw_panic() {
  struct Call {
    void operator()() { orva::panicking::panic("escaped", ORVA_LOCATION()); }
  };
  Thread t = Thread::new_(orva::thread::id::ThreadId::new_(), owned("raw"));
  auto* init = th::lifecycle::ThreadInit::make(t, th::lifecycle::BoxFnOnce::make(Call{}));
  // The report resolves its backtrace on this thread: an ordinary stack, not
  // the C library's minimum, which sanitizer frames outgrow.
  auto native = orva::sys::thread::unix::Thread::new_(th::DEFAULT_MIN_STACK_SIZE, init);
  if (native.is_err()) return 3;
  // Nothing in Call catches the panic. The line below is printed only if the process outlives it
  // and the join returns.
  native.take_value().join();
  std::printf("joined\n");
  std::fflush(stdout);
  return 0;
}

int stacks() {
  size_t min = glibc_min_stack();
  // Covers no request, one byte, 64 KiB, a size that is not a multiple of a 4096-byte page, 1 MiB,
  // and 3 MiB plus 5 bytes (3145733).
  const size_t requests[] = {0, 1, 65536, 100000, 1 << 20, 3 * (1 << 20) + 5};
  for (size_t req : requests) {
    auto h = th::builder::Builder::new_().stack_size(req).spawn([] { return own_stack_size(); });
    size_t seen = std::move(h.value()).join().take_value();
    // A request under the minimum is expected to behave like the minimum. With a minimum of 16384,
    // a request of 1 is compared with a plain pthread of 16384 bytes, and 65536 with one of 65536.
    size_t used = req > min ? req : min;
    std::printf("req=%zu same=%d\n", req, seen == oracle_stack_size(used));
  }
  auto h = th::spawn([] { return own_stack_size(); });
  size_t dflt = std::move(h).join().take_value();
  std::printf("default same=%d min_cached=%zu\n",
              dflt == oracle_stack_size(th::DEFAULT_MIN_STACK_SIZE),
              th::lifecycle::spawn_unchecked::MIN.load());
  std::fflush(stdout);
  return 0;
}

// Requests stack sizes while the interposer traces (and maybe rejects) them.
int stack_request() {
  // std::stoul throws when the second argument is missing or does not start with a number.
  size_t req = std::stoul(arg(2));
  std::printf("min=%zu\n", glibc_min_stack());
  // Flushed so that this line is out before anything the thread creation prints or does.
  std::fflush(stdout);
  auto r = th::builder::Builder::new_().stack_size(req).spawn([] { return own_stack_size(); });
  if (r.is_err()) {
    orva::io::Error e = r.take_error();
    std::printf("error kind=%d text=%s\n", static_cast<int>(e.kind()), display(e).c_str());
  } else {
    size_t seen = std::move(r.value()).join().take_value();
    std::printf("ok stack=%zu\n", seen);
  }
  std::fflush(stdout);
  return 0;
}

std::atomic<int> calls{0}, drops{0};
// Counts the destruction of a value, not of its moved-from shells. Each move passes the live flag
// on, so however often the closure is moved, drops rises by one when the last holder goes.
struct Counted {
  bool live = true;
  Counted() = default;
  Counted(Counted&& o) noexcept : live(o.live) { o.live = false; }
  ~Counted() {
    if (live) drops.fetch_add(1);
  }
};

int create_fails() {
  Counted c;
  Thread probe = Thread::new_(orva::thread::id::ThreadId::new_(), orva::None);
  // The move leaves the local c with live false, so its own destructor adds nothing to drops.
  auto r = th::builder::Builder::new_().spawn([c = std::move(c)] { calls.fetch_add(1); });
  if (r.is_ok()) {
    std::printf("unexpected success\n");
    return 1;
  }
  orva::io::Error e = r.take_error();
  // Read while r still exists: drops=1 here means the closure was already destroyed on the failure
  // path, and calls=0 that it never ran. An error without an OS code prints -1.
  std::printf("error os=%d text=%s calls=%d drops=%d\n",
              e.raw_os_error().is_some() ? *e.raw_os_error() : -1, display(e).c_str(), calls.load(),
              drops.load());
  probe.drop();
  std::fflush(stdout);
  return 0;
}

int join_fails() {
  // The result is ignored; what counts is whether the join returns at all, in which case the
  // status is 0.
  auto h = th::spawn([] {});
  (void)std::move(h).join();
  return 0;
}

int panics() {
  std::string name = arg(2);
  // Static, so the captureless body can set them. They are written before the panic and read only
  // after the join.
  static const orva::panic::Location* where;
  static long tid;
  auto body = [] {
    tid = static_cast<long>(::syscall(SYS_gettid));
    const orva::panic::Location& loc = ORVA_LOCATION();
    where = &loc;
    orva::panicking::panic("boom", loc);
  };
  auto b = th::builder::Builder::new_();
  if (!name.empty()) b = std::move(b).name(owned(name));
  auto h = std::move(b).spawn(body);
  auto r = std::move(h.value()).join();
  // The file name and payload are printed by explicit length, as they come as pointer and length.
  // After a normal join the payload length is 0.
  std::printf(
      "tid=%ld loc=%.*s:%u:%u joined=%s payload=%.*s\n", tid, static_cast<int>(where->file.len),
      where->file.ptr, where->line, where->col, r.is_err() ? "err" : "ok",
      r.is_err() ? static_cast<int>(orva::panicking::payload_as_str(r.error().as_ref()).len) : 0,
      r.is_err() ? orva::panicking::payload_as_str(r.error().as_ref()).ptr : "");
  // Must follow the printing, which reads the payload through as_ref().
  if (r.is_err()) r.error().destroy();
  std::fflush(stdout);
  return 0;
}

// The last line of output tells the outcome: "start" alone means the process ended in the guard,
// "survived" that control came past it. An unknown mode creates no guard and prints both.
int guard() {
  std::string mode = arg(2);
  std::printf("start\n");
  std::fflush(stdout);
  if (mode == "disarmed") {
    th::functions::PanicGuard g;
    g.disarm();
  } else if (mode == "armed") {
    // Still armed when the scope closes, so its destructor runs in that state on the ordinary
    // path.
    th::functions::PanicGuard g;
  } else if (mode == "unwind") {
    // Here the guard is destroyed by unwinding, before the panic can reach catch_unwind.
    // "survived" would need the unwinding to get past the guard.
    auto r = orva::panic::catch_unwind([] {
      th::functions::PanicGuard g;
      orva::panicking::panic("inside park", ORVA_LOCATION());
    });
    (void)r;
  }
  std::printf("survived\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

// Status 2 means an unknown scenario, 3 that a hand-built native thread could not be created, and
// 1 that create_fails() got a thread after all.
static orva::i32 zelk_main() {
  std::string s = arg(1);
  if (s == "names") return names();
  if (s == "main_handle") return main_handle();
  if (s == "stacks") return stacks();
  if (s == "raw_panic") return raw_panic();
  if (s == "stack_request") return stack_request();
  if (s == "create_fails") return create_fails();
  if (s == "join_fails") return join_fails();
  if (s == "panics") return panics();
  if (s == "guard") return guard();
  return 2;
}

ZELK_MAIN()

// Parking, sleeping and the machine's parallelism seen from a program, for
// runs under the fault interposer. The first argument picks the scenario;
// results go to standard output one per line.
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <orva/fmt/args.hpp>
#include <orva/io/error.hpp>
#include <orva/panic.hpp>
#include <orva/string.hpp>
#include <orva/sync/mpmc/context.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/sys/thread/cgroups.hpp>
#include <orva/thread/current.hpp>
#include <orva/thread/functions.hpp>
#include <orva/time.hpp>
#include <zmain.hpp>

namespace th = orva::thread;
namespace cur = orva::thread::current;
using orva::time::Duration;
using orva::time::Instant;

namespace {

std::string arg(int i) {
  using namespace orva::sys::args::unix::imp;
  return i < ARG_COUNT ? reinterpret_cast<const char*>(ARG_VALUES[i]) : "";
}

unsigned long long num(int i) { return std::strtoull(arg(i).c_str(), nullptr, 10); }

std::string text(const orva::io::Error& e) {
  orva::string::String s = orva::string::String::new_();
  (void)orva::fmt::write(orva::fmt::Write::of(s), ORVA_FORMAT_ARGS("{}", e));
  return std::string(s.as_str().ptr, s.as_str().len);
}

// --- signals during a sleep ---------------------------------------------------

std::atomic<int> DELIVERIES{0};
std::atomic<bool> SLEEPING{false};
pid_t SLEEPER_TID = 0;

void on_usr1(int) { DELIVERIES.fetch_add(1); }

// True while the sleeper is inside clock_nanosleep.
bool in_nanosleep(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  return (f >> nr) && nr == SYS_clock_nanosleep;
}

void* interrupter(void* target) {
  pthread_t sleeper = *static_cast<pthread_t*>(target);
  int sent = 0;
  while (SLEEPING.load() && sent < 3) {
    if (!in_nanosleep(SLEEPER_TID)) {
      usleep(500);
      continue;
    }
    pthread_kill(sleeper, SIGUSR1);
    ++sent;
    usleep(20000);
  }
  std::printf("sent %d\n", sent);
  return nullptr;
}

int sleep_with_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_usr1;  // no SA_RESTART: the sleep sees EINTR
  sigaction(SIGUSR1, &sa, nullptr);
  SLEEPER_TID = static_cast<pid_t>(syscall(SYS_gettid));
  pthread_t self = pthread_self(), t;
  SLEEPING = true;
  pthread_create(&t, nullptr, interrupter, &self);
  th::sleep(Duration(0, static_cast<orva::u32>(num(2))));
  SLEEPING = false;
  pthread_join(t, nullptr);
  std::printf("deliveries %d\n", DELIVERIES.load());
  return 0;
}

// --- after the thread's local data is gone --------------------------------------

// A thread-specific-data destructor that re-arms itself until the library's
// exit hook has released the current-thread slot.
pthread_key_t LATE_KEY;
void (*LATE_ACTION)() = nullptr;
orva::u64 SPAWNED_ID = 0;

void late_key_dtor(void*) {
  if (cur::CURRENT != cur::DESTROYED) {
    pthread_setspecific(LATE_KEY, reinterpret_cast<void*>(1));
    return;
  }
  LATE_ACTION();
}

void* late_thread(void*) {
  SPAWNED_ID = cur::current().id().value;
  pthread_setspecific(LATE_KEY, reinterpret_cast<void*>(1));
  return nullptr;
}

int after_destroyed(void (*action)()) {
  if (pthread_key_create(&LATE_KEY, late_key_dtor) != 0) std::abort();
  LATE_ACTION = action;
  pthread_t t;
  pthread_create(&t, nullptr, late_thread, nullptr);
  pthread_join(t, nullptr);
  return 0;
}

// The handle cannot be had any more: the panic of `current` unwinds out of
// park, whose guard turns it into the fatal report before the catch below
// is reached.
void park_late() {
  std::printf("parking\n");
  std::fflush(stdout);
  auto r = orva::panic::catch_unwind([] { th::park(); });
  std::printf("not reached: %s\n", r.is_ok() ? "returned" : "caught");
}

void context_late() {
  auto cx = orva::sync::mpmc::context::Context::new_();
  std::printf("context id=%s name=%s select=%zu\n",
              cx.thread().id().value == SPAWNED_ID ? "same" : "other",
              cx.thread().name().is_some() ? "some" : "none", cx.record()->inner.select.load());
}

int parallelism(const std::string& root) {
  auto r = orva::sys::thread::unix::cgroups::available_parallelism_at(
      orva::Str(root.data(), root.size()));
  if (r.is_ok()) {
    std::printf("ok %zu\n", r.value().get());
    return 0;
  }
  auto code = r.error().raw_os_error();
  std::printf("err %s code=%d\n", text(r.error()).c_str(), code.is_some() ? *code : -1);
  return 0;
}

}  // namespace

static orva::i32 zelk_main() {
  std::string mode = arg(1);
  if (mode == "sleep") {
    th::sleep(Duration(num(2), static_cast<orva::u32>(num(3))));
  } else if (mode == "sleep-ms") {
    th::sleep_ms(static_cast<orva::u32>(num(2)));
  } else if (mode == "sleep-signals") {
    return sleep_with_signals();
  } else if (mode == "sleep-until") {
    // argv[2]: the deadline's offset from now in milliseconds, negative for
    // the past.
    long long ms = std::strtoll(arg(2).c_str(), nullptr, 10);
    Instant now = Instant::now();
    Duration d = Duration::from_millis(static_cast<orva::u64>(ms < 0 ? -ms : ms));
    Instant deadline = ms < 0 ? *now.checked_sub(d) : *now.checked_add(d);
    std::printf("deadline %lld %u\n", static_cast<long long>(deadline.t.tv_sec),
                deadline.t.tv_nsec);
    std::fflush(stdout);
    th::sleep_until(deadline);
  } else if (mode == "park-after-destroyed") {
    return after_destroyed(park_late);
  } else if (mode == "context-after-destroyed") {
    return after_destroyed(context_late);
  } else if (mode == "parallelism") {
    return parallelism(arg(2));
  } else {
    return 2;
  }
  std::printf("done\n");
  return 0;
}

ZELK_MAIN()

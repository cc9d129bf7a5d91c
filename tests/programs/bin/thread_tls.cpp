// Thread-local destructors at thread exit, seen from a program. The first
// argument picks the scenario; each prints what it observed to stdout.
#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <orva/panicking.hpp>
#include <orva/sync/reentrant_lock.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/sys/thread_local/destructors.hpp>
#include <orva/sys/thread_local/native/eager.hpp>
#include <orva/thread/current.hpp>
#include <zmain.hpp>

using orva::sys::thread_local_::destructors::linux_like::register_;
using orva::sys::thread_local_::native::eager::Storage;
namespace cur = orva::thread::current;

namespace {

std::string LOG;
pthread_mutex_t LOG_LOCK = PTHREAD_MUTEX_INITIALIZER;

void log(const std::string& s) {
  pthread_mutex_lock(&LOG_LOCK);
  if (!LOG.empty()) LOG += ' ';
  LOG += s;
  pthread_mutex_unlock(&LOG_LOCK);
}

// The object that called a destructor: the C library itself, or this
// library's exit hook when the C library cannot run them.
const char* caller_object(void* ret) {
  Dl_info info;
  if (dladdr(ret, &info) == 0 || info.dli_fname == nullptr) return "?";
  const char* slash = std::strrchr(info.dli_fname, '/');
  const char* base = slash ? slash + 1 : info.dli_fname;
  if (std::strncmp(base, "libc.so", 7) == 0) return "libc";
  if (std::strncmp(base, "liborva.so", 10) == 0) return "liborva";
  return base;
}

orva::u64 SPAWNED_ID = 0;

struct Noisy {
  const char* name;
  constexpr explicit Noisy(const char* n) : name(n) {}
  ~Noisy();
};

thread_local Storage<Noisy, decltype([] { return Noisy("A"); })> A;
thread_local Storage<Noisy, decltype([] { return Noisy("B"); })> B;
thread_local Storage<Noisy, decltype([] { return Noisy("C"); })> C;
thread_local Storage<Noisy, decltype([] { return Noisy("late"); })> LATE;

Noisy::~Noisy() {
  // The handle is still live while other destructors run.
  bool live = cur::CURRENT > cur::DESTROYED;
  auto t = cur::current();
  bool same = t.id().value == SPAWNED_ID;
  t.drop();
  log(std::string(name) + (live && same ? "" : "!handle"));
  if (std::strcmp(name, "A") == 0) LATE.get();  // first touched during destruction
}

void raw_dtor(void* arg) {
  log(std::string(static_cast<const char*>(arg)) + "@" +
      caller_object(__builtin_return_address(0)) +
      " id=" + (cur::current_id().value == SPAWNED_ID ? "same" : "other"));
}

orva::thread::thread::Thread KEPT = orva::thread::thread::Thread::from_raw(nullptr);

void* order_thread(void*) {
  SPAWNED_ID = cur::current_id().value;
  KEPT = cur::current();  // the slot holds one reference, KEPT another
  register_(const_cast<char*>("raw1"), raw_dtor);
  A.get();
  B.get();
  register_(const_cast<char*>("raw2"), raw_dtor);
  C.get();
  return nullptr;
}

void run_thread(void* (*fn)(void*)) {
  pthread_t t;
  if (pthread_create(&t, nullptr, fn, nullptr) != 0) std::abort();
  pthread_join(t, nullptr);
}

int order() {
  run_thread(order_thread);
  std::printf("%s\n", LOG.c_str());
  // The exit hook released the slot's reference: only KEPT is left.
  std::printf("strong=%zu\n", KEPT.record()->strong.load());
  KEPT.drop();
  return 0;
}

// Enough registrations to grow the fallback list several times.
constexpr int MANY = 100;
int ORDER[MANY];
int RAN = 0;
void record_index(void* p) { ORDER[RAN++] = static_cast<int>(static_cast<int*>(p) - ORDER); }
void* many_thread(void*) {
  for (int i = 0; i < MANY; ++i) register_(&ORDER[i], record_index);
  return nullptr;
}
int many() {
  run_thread(many_thread);
  bool descending = RAN == MANY;
  for (int i = 0; i < RAN; ++i) descending = descending && ORDER[i] == MANY - 1 - i;
  std::printf("ran=%d descending=%d\n", RAN, descending);
  return 0;
}

// A slot destroyed before another one's destructor reads it.
struct Reader {
  constexpr Reader() {}
  ~Reader() noexcept(false);  // may panic, as a destructor of the language may
};
struct Plain {
  int v;
  constexpr explicit Plain(int x) : v(x) {}
  ~Plain() { log("plain"); }
};
thread_local Storage<Reader> READER;
thread_local Storage<Plain, decltype([] { return Plain(7); })> PLAIN;

Reader::~Reader() noexcept(false) {
  auto r = PLAIN.try_get();
  std::printf("%s %d\n", r.is_err() ? "err" : "ok", static_cast<int>(PLAIN.state()));
  if (r.is_err())
    std::printf("%.*s\n", static_cast<int>(orva::thread::local::ACCESS_ERROR_DISPLAY.len),
                orva::thread::local::ACCESS_ERROR_DISPLAY.ptr);
  std::fflush(stdout);
  PLAIN.get();  // panics
  std::printf("not reached\n");
}

void* access_thread(void*) {
  READER.get();  // registered first, so destroyed last
  std::printf("value=%d\n", PLAIN.get().v);
  return nullptr;
}

// A destructor that unwinds.
struct Throws {
  constexpr Throws() {}
  ~Throws() noexcept(false) { throw 42; }
};
thread_local Storage<Throws> THROWS;
void* throwing_thread(void*) {
  THROWS.get();
  return nullptr;
}

// A destructor that panics.
struct Panics {
  constexpr Panics() {}
  ~Panics() noexcept(false) { orva::panicking::panic("boom in a destructor", ORVA_LOCATION()); }
};
thread_local Storage<Panics> PANICS;
void* panicking_thread(void*) {
  PANICS.get();
  return nullptr;
}

// A thread-specific-data destructor that runs after the exit hook released
// the handle: it asks again in a later round until the slot reads destroyed.
pthread_key_t LATE_KEY;
orva::sync::reentrant_lock::ReentrantLock<int> RELOCK;
void late_key_dtor(void*) {
  if (cur::CURRENT != cur::DESTROYED) {
    pthread_setspecific(LATE_KEY, reinterpret_cast<void*>(1));
    return;
  }
  auto t = cur::current_or_unnamed();
  std::printf("unnamed id=%s name=%s\n", t.id().value == SPAWNED_ID ? "same" : "other",
              t.name() ? "some" : "none");
  std::printf("id slot=%s\n", cur::id::ID == SPAWNED_ID ? "kept" : "lost");
  {
    // Locks keep working: their owner is the identity, which is never reset.
    auto outer = RELOCK.lock();
    auto inner = RELOCK.lock();
    std::printf("relock owner=%s nesting=%u\n",
                RELOCK.owner.load() == SPAWNED_ID ? "same" : "other", RELOCK.nesting);
  }
  std::fflush(stdout);
  t.drop();
  cur::current();  // panics
  std::printf("not reached\n");
}
void* after_thread(void*) {
  SPAWNED_ID = cur::current().id().value;  // the slot keeps the handle alive
  pthread_setspecific(LATE_KEY, reinterpret_cast<void*>(1));
  return nullptr;
}

}  // namespace

static orva::i32 zelk_main() {
  const char* mode = orva::sys::args::unix::imp::ARG_COUNT > 1
                         ? reinterpret_cast<const char*>(orva::sys::args::unix::imp::ARG_VALUES[1])
                         : "";
  if (std::strcmp(mode, "order") == 0) return order();
  if (std::strcmp(mode, "many") == 0) return many();
  if (std::strcmp(mode, "access") == 0) {
    run_thread(access_thread);
    return 0;
  }
  if (std::strcmp(mode, "throws") == 0) {
    run_thread(throwing_thread);
    return 0;
  }
  if (std::strcmp(mode, "panics") == 0) {
    run_thread(panicking_thread);
    return 0;
  }
  if (std::strcmp(mode, "after") == 0) {
    if (pthread_key_create(&LATE_KEY, late_key_dtor) != 0) std::abort();
    run_thread(after_thread);
    return 0;
  }
  return 2;
}

ZELK_MAIN()

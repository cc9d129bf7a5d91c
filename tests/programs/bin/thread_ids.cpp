// Thread identities, handles and names seen from a program. The first
// argument picks the scenario.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <orva/fmt/args.hpp>
#include <orva/panicking.hpp>
#include <orva/raw_vec.hpp>
#include <orva/sys/args/unix.hpp>
#include <orva/thread/current.hpp>
#include <zmain.hpp>

namespace cur = orva::thread::current;
using orva::thread::id::ThreadId;
using orva::thread::thread::OwnedBytes;
using orva::thread::thread::Thread;

namespace {

// The buffer must hold 64 bytes; longer names are cut to 63. Without a name the result is a
// literal and buf stays untouched, so a thread really named "none" looks the same. A second call
// with the same buffer overwrites the first text.
const char* name_text(orva::Option<orva::Str> n, char* buf) {
  if (!n) return "none";
  std::snprintf(buf, 64, "%.*s", static_cast<int>(n->len), n->ptr);
  return buf;
}

// The text is copied into buf inside the callback, so the result does not depend on the name
// staying valid after with_current_name returns.
const char* current_name(char* buf) {
  return cur::with_current_name([buf](orva::Option<orva::Str> n) { return name_text(n, buf); });
}

// Copies the bytes without the ending zero and passes the length along: "worker-7" gives 8.
OwnedBytes owned(const char* s) {
  orva::usize n = std::strlen(s);
  auto buf = orva::raw_vec::RawVecInner::with_capacity(n, {1, 1});
  std::memcpy(buf.ptr, s, n);
  return OwnedBytes{buf, n};
}

// Returns only after the thread has ended, its thread-specific data destructors included.
// key_zero() depends on that when it reads the reference count.
void run_thread(void* (*fn)(void*), void* arg = nullptr) {
  pthread_t t;
  if (pthread_create(&t, nullptr, fn, arg) != 0) std::abort();
  pthread_join(t, nullptr);
}

struct StdoutSink {
  orva::fmt::Result write_str(orva::Str s) {
    std::fwrite(s.ptr, 1, s.len, stdout);
    return orva::fmt::RESULT_OK;
  }
};

int main_thread() {
  char buf[64];
  std::printf("main_id=%llu\n", static_cast<unsigned long long>(orva::rt::MAIN_THREAD_ID));
  // Has to come before the first cur::current() call below, so that it shows the state left by the
  // runtime's start.
  std::printf("name_before=%s slot_before=%zu\n", current_name(buf), cur::CURRENT);
  Thread a = cur::current();
  Thread b = cur::current();
  // Both handles are alive here, so the strong count includes a and b.
  std::printf("name=%s id=%llu same_record=%d strong=%zu\n", name_text(a.name(), buf),
              static_cast<unsigned long long>(a.id().value), a == b, a.record()->strong.load());
  std::printf("current_id=%llu\n", static_cast<unsigned long long>(cur::current_id().value));
  StdoutSink out;
  (void)orva::fmt::write(orva::fmt::Write::of(out), orva::fmt::format_args<"{:?}\n">(a));
  a.drop();
  b.drop();
  return 0;
}

// Every thread takes its identity under one lock, so the order of the list is
// the order in which identities were handed out.
pthread_mutex_t LOCK = PTHREAD_MUTEX_INITIALIZER;
// Appended to under LOCK; many() reads it without the lock, but only after joining every thread.
std::vector<orva::u64> IDS;
int UNNAMED = 0;

void* many_thread(void*) {
  char buf[64];
  pthread_mutex_lock(&LOCK);
  // The identity must be requested inside the lock. Taken outside, two threads could append in the
  // opposite order and the increasing check would fail by chance.
  IDS.push_back(cur::current_id().value);
  pthread_mutex_unlock(&LOCK);
  // Asked before this thread calls cur::current(), and the handle's name is checked again
  // afterwards. A thread counts in UNNAMED only if both are missing and the identities agree.
  bool quiet = std::strcmp(current_name(buf), "none") == 0;
  Thread t = cur::current();
  bool same = t.id().value == cur::current_id().value && t.name().is_none();
  t.drop();
  pthread_mutex_lock(&LOCK);
  if (quiet && same) ++UNNAMED;
  pthread_mutex_unlock(&LOCK);
  return nullptr;
}

int many() {
  constexpr int THREADS = 64;
  std::vector<pthread_t> threads(THREADS);
  for (auto& t : threads)
    if (pthread_create(&t, nullptr, many_thread, nullptr) != 0) std::abort();
  for (auto& t : threads) pthread_join(t, nullptr);
  bool increasing = true;
  // Strict comparison, so a repeated identity fails as well as a falling one: 5, 7, 9 passes, 5, 5
  // does not.
  for (size_t i = 1; i < IDS.size(); ++i) increasing = increasing && IDS[i] > IDS[i - 1];
  // The first entry is the smallest when the list is increasing, so this single test then covers
  // all of them.
  bool above_main = !IDS.empty() && IDS.front() > orva::rt::MAIN_THREAD_ID;
  std::printf("threads=%zu increasing=%d above_main=%d unnamed=%d\n", IDS.size(), increasing,
              above_main, UNNAMED);
  return 0;
}

// Thread start-up: a named handle installed before anything else runs.
void* named_thread(void*) {
  char buf[64];
  Thread h = Thread::new_(ThreadId::new_(), owned("worker-7"));
  // Saved before the handle is passed to set_current(), for comparison with what the thread
  // reports later.
  orva::u64 id = h.id().value;
  cur::set_current(h);
  std::printf("with_current_name=%s\n", current_name(buf));
  Thread t = cur::current();
  std::printf("current=%s cname=%s same_id=%d current_id=%d\n", name_text(t.name(), buf), t.cname(),
              t.id().value == id, cur::current_id().value == id);
  t.drop();
  return nullptr;
}

// The thread function catches nothing, and it needs no return statement because the panic does not
// come back.
void* named_panic(void*) {
  cur::set_current(Thread::new_(ThreadId::new_(), owned("worker-7")));
  orva::panicking::panic("named thread gives up", ORVA_LOCATION());
}

void* unnamed_panic(void*) {
  // Gives the thread a handle first, so the panic meets a thread that has a record but no name.
  cur::current().drop();
  orva::panicking::panic("unnamed thread gives up", ORVA_LOCATION());
}

void* set_after_current(void*) {
  cur::current().drop();
  // The thread already has a current handle at this point, and this one carries a fresh identity.
  cur::set_current(Thread::new_(ThreadId::new_(), orva::None));
  return nullptr;
}

void* set_other_id(void*) {
  (void)cur::current_id();
  // Unlike set_after_current(), only an identity was handed out before; the new handle carries a
  // different one.
  cur::set_current(Thread::new_(ThreadId::new_(), orva::None));
  return nullptr;
}

int keys() {
  // Take every key the C library has, then ask for the first handle.
  pthread_key_t k;
  // Keys are never deleted, so the loop stops when the C library refuses another and none is left
  // for the runtime.
  int taken = 0;
  while (pthread_key_create(&k, nullptr) == 0) ++taken;
  std::printf("taken=%d\n", taken > 0);
  // Without the flush this line would be lost if the next call ends the process abruptly.
  std::fflush(stdout);
  cur::current();
  std::printf("not reached\n");
  return 0;
}

// In a process where nobody created a key before, the C library hands out
// key 0 first; the exit hook's key must not be 0, so that one is given back.
Thread KEPT = Thread::from_raw(nullptr);
void* keep_current(void*) {
  // Stored in a global so that the handle outlives the thread; key_zero() touches it only after
  // the join.
  KEPT = cur::current();
  return nullptr;
}
int key_zero() {
  // Makes the runtime create what it needs before the program asks for a key of its own. A
  // program_key of 0 below then shows that key 0 is free again.
  cur::current().drop();
  pthread_key_t k;
  if (pthread_key_create(&k, nullptr) != 0) std::abort();
  std::printf("program_key=%u\n", k);
  run_thread(keep_current);
  // The thread is gone by now. A count of 1 means KEPT is the only reference left, so the thread's
  // own was released at its exit.
  std::printf("strong=%zu\n", KEPT.record()->strong.load());
  KEPT.drop();
  return 0;
}

}  // namespace

static orva::i32 zelk_main() {
  const char* mode = orva::sys::args::unix::imp::ARG_COUNT > 1
                         ? reinterpret_cast<const char*>(orva::sys::args::unix::imp::ARG_VALUES[1])
                         : "";
  if (std::strcmp(mode, "main") == 0) return main_thread();
  if (std::strcmp(mode, "many") == 0) return many();
  if (std::strcmp(mode, "named") == 0) {
    run_thread(named_thread);
    return 0;
  }
  if (std::strcmp(mode, "set_after_current") == 0) {
    run_thread(set_after_current);
    return 0;
  }
  if (std::strcmp(mode, "set_other_id") == 0) {
    run_thread(set_other_id);
    return 0;
  }
  if (std::strcmp(mode, "keys") == 0) return keys();
  if (std::strcmp(mode, "main_panic") == 0)
    orva::panicking::panic("main gives up", ORVA_LOCATION());
  // If the process outlives the panic and the join returns, no later mode matches and the status
  // is 2. The same holds for unnamed_panic.
  if (std::strcmp(mode, "named_panic") == 0) run_thread(named_panic);
  if (std::strcmp(mode, "unnamed_panic") == 0) run_thread(unnamed_panic);
  if (std::strcmp(mode, "key_zero") == 0) return key_zero();
  return 2;
}

ZELK_MAIN()

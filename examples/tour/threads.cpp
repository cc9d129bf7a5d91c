// Threads: identities, the current thread's handle and name, and
// thread-local values destroyed at thread exit.
#include <pthread.h>

#include <cstdio>

#include <orva/sys/thread_local/native/eager.hpp>
#include <orva/thread/current.hpp>

namespace {

struct Farewell {
  ~Farewell() {
    std::printf("  thread-local destroyed at exit of thread %llu (handle still usable: %s)\n",
                static_cast<unsigned long long>(orva::thread::current::current_id().value),
                orva::thread::current::CURRENT > orva::thread::current::DESTROYED ? "yes" : "no");
  }
};
thread_local orva::sys::thread_local_::native::eager::Storage<Farewell> FAREWELL;

void print_name() {
  orva::thread::current::with_current_name([](orva::Option<orva::Str> n) {
    if (n) std::printf("  name: %.*s\n", static_cast<int>(n->len), n->ptr);
    else std::printf("  name: <unnamed>\n");
    return 0;
  });
}

void* worker(void*) {
  auto me = orva::thread::current::current();
  std::printf("a second thread: identity %llu\n", static_cast<unsigned long long>(me.id().value));
  print_name();
  me.drop();
  FAREWELL.get();
  return nullptr;
}

}  // namespace

void tour_threads() {
  auto me = orva::thread::current::current();
  std::printf("the main thread: identity %llu\n", static_cast<unsigned long long>(me.id().value));
  print_name();
  me.drop();
  pthread_t t;
  if (pthread_create(&t, nullptr, worker, nullptr) == 0) pthread_join(t, nullptr);
}

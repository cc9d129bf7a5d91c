// Threads: identities, the current thread's handle and name, and
// thread-local values destroyed at thread exit.
#include <pthread.h>

#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/sys/thread_local/native/eager.hpp>
#include <orva/thread/current.hpp>

namespace {

// Prints the identity and name of the main thread and of one pthread, which also brings a
// thread-local into use so that its destructor reports during thread exit.
struct Farewell {
  ~Farewell() {
    orva::io::stdio::_print(ORVA_FORMAT_ARGS(
        "  thread-local destroyed at exit of thread {} (handle still usable: {})\n",
        orva::thread::current::current_id().value,
        orva::thread::current::CURRENT > orva::thread::current::DESTROYED ? "yes" : "no"));
  }
};
thread_local orva::sys::thread_local_::native::eager::Storage<Farewell> FAREWELL;

void print_name() {
  // The name is printed inside the callback, and a missing one becomes "<unnamed>"; the returned 0
  // is ignored.
  orva::thread::current::with_current_name([](orva::Option<orva::Str> n) {
    orva::io::stdio::_print(ORVA_FORMAT_ARGS("  name: {}\n", n ? *n : orva::Str("<unnamed>")));
    return 0;
  });
}

void* worker(void*) {
  auto me = orva::thread::current::current();
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("a second thread: identity {}\n", me.id().value));
  print_name();
  me.drop();
  // The result is unused; the call is made so that this thread's value exists and is destroyed at
  // exit.
  FAREWELL.get();
  return nullptr;
}

}  // namespace

void tour_threads() {
  auto me = orva::thread::current::current();
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("the main thread: identity {}\n", me.id().value));
  print_name();
  me.drop();
  pthread_t t;
  // The join also waits for thread-local destructors, so the farewell line appears before this
  // function returns.
  if (pthread_create(&t, nullptr, worker, nullptr) == 0) pthread_join(t, nullptr);
}

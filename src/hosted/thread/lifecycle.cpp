/*
 * Ends a ThreadInit record in one of two ways: enter_new_thread unpacks it on the new thread, and
 * destroy releases it together with its uncalled callable.
 */
#include <orva/alloc.hpp>
#include <orva/rt.hpp>
#include <orva/thread/current.hpp>
#include <orva/thread/lifecycle.hpp>

#include "hosted/sys/thread/unix.hpp"
#include "hosted/thread/lifecycle.hpp"

namespace orva::thread::lifecycle {

void ThreadInit::destroy(ThreadInit* init) {
  // Locals are destroyed in reverse order, so the handle is released before the record is freed,
  // even if destroying the callable unwinds.
  struct Free {
    ThreadInit* p;
    ~Free() { alloc::dealloc(p, THREAD_INIT_LAYOUT); }
  } free_record{init};
  thread::ThreadGuard handle(init->handle);
  init->start.destroy();
}

BoxFnOnce enter_new_thread(ThreadInit* init) {
  thread::Thread mine = init->handle.clone();
  current::set_current(mine);
  if (mine.cname() != nullptr)
    sys::thread::unix::set_os_name(*mine.name());
  else if (rt::MAIN_THREAD_ID != 0 && rt::MAIN_THREAD_ID == mine.id().value)
    sys::thread::unix::set_os_name("main");
  init->handle.drop();
  BoxFnOnce start = init->start;
  alloc::dealloc(init, THREAD_INIT_LAYOUT);
  return start;
}

}  // namespace orva::thread::lifecycle

namespace orva::thread::lifecycle::spawn_unchecked {
constinit std::atomic<usize> MIN{0};
}

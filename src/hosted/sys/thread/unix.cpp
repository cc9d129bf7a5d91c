/*
 * Creates, names, joins and detaches native threads through pthreads. Thread::new_ sizes the stack
 * and passes the init record to pthread_create; the new thread starts in thread_start, which has
 * run_start unpack the record and run its callable. Once creation succeeds the record belongs to
 * the new thread, while on each path where new_ returns an error it destroys the record itself.
 */
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <orva/fmt/args.hpp>
#include <orva/io/error.hpp>
#include <orva/panicking.hpp>
#include <orva/sys/thread/unix.hpp>
#include <orva/thread/lifecycle.hpp>

#include "hosted/panic/catch.hpp"
#include "hosted/sys/pal/unix/stack_overflow.hpp"
#include "hosted/sys/thread/unix.hpp"
#include "hosted/thread/lifecycle.hpp"

namespace orva::sys::thread::unix {

namespace {

using ::orva::thread::lifecycle::ThreadInit;

// 1: not looked up yet; 0: the C library has no __pthread_get_minstack;
// otherwise its address. Every thread that races here stores the same value.
std::atomic<usize> MIN_STACK_FN{1};

constexpr usize PTHREAD_STACK_MIN_FALLBACK = 0x4000;

usize min_stack_size(const pthread_attr_t* attr) {
  // Relaxed order is enough: the word is only a function address, and no other data is published
  // through it.
  usize f = MIN_STACK_FN.load(std::memory_order_relaxed);
  if (f == 1) {
    f = reinterpret_cast<usize>(::dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
    MIN_STACK_FN.store(f, std::memory_order_relaxed);
  }
  if (f == 0) return PTHREAD_STACK_MIN_FALLBACK;
  return reinterpret_cast<usize (*)(const pthread_attr_t*)>(f)(attr);
}

ORVA_INLINE void assert_zero(int r, const panic::Location& loc) {
  int zero = 0;
  if (ORVA_UNLIKELY(r != 0))
    panicking::assert_failed(panicking::AssertKind::Eq, r, zero, None, loc);
}

void run_start(void* p) {
  ::orva::thread::lifecycle::BoxFnOnce start =
      ::orva::thread::lifecycle::enter_new_thread(static_cast<ThreadInit*>(p));
  // Guard range and alternate signal stack, released when the callable is
  // done.
  auto overflow = sys::pal::unix::stack_overflow::Handler::for_spawned_thread();
  start.call();
}

// The native exit value is always null, so a callable's result cannot travel through pthread_join.
extern "C" void* thread_start(void* init) {
  panic::call_nounwind(&run_start, init);
  return nullptr;
}

}  // namespace

// The kernel keeps 16 bytes of a thread's name, the NUL included.
void set_os_name(Str name) {
  constexpr usize TASK_COMM_LEN = 16;
  char buf[TASK_COMM_LEN] = {};
  // At most 15 bytes go into the zeroed buffer, so the text stays NUL-terminated: a 20-byte name
  // keeps its first 15.
  std::memcpy(buf, name.ptr, name.len < TASK_COMM_LEN - 1 ? name.len : TASK_COMM_LEN - 1);
  (void)::pthread_setname_np(::pthread_self(), buf);
}

::orva::io::Result<Thread> Thread::new_(usize stack, ThreadInit* init) {
  pthread_attr_t attr;
  assert_zero(::pthread_attr_init(&attr), ORVA_LOCATION());

  usize min = min_stack_size(&attr);
  // A request below the minimum is raised to it, so 0 asks for the smallest stack.
  usize size = stack > min ? stack : min;
  int r = ::pthread_attr_setstacksize(&attr, size);
  if (r != 0) {
    int einval = EINVAL;
    if (r != EINVAL)
      panicking::assert_failed(panicking::AssertKind::Eq, r, einval, None, ORVA_LOCATION());
    // Some C libraries want whole pages.
    usize page = static_cast<usize>(::sysconf(_SC_PAGESIZE));
    // Rounds up to a page multiple, which relies on the page size being a power of two: with 4096,
    // 20000 becomes 20480.
    size = (size + page - 1) & ~(page - 1);
    if (::pthread_attr_setstacksize(&attr, size) != 0) {
      assert_zero(::pthread_attr_destroy(&attr), ORVA_LOCATION());
      ThreadInit::destroy(init);
      return Err{::orva::io::Error::from_static_message(::orva::io::messages::INVALID_STACK_SIZE)};
    }
  }

  pthread_t native;
  r = ::pthread_create(&native, &attr, &thread_start, init);
  // The attributes are needed only during creation, so they go whether or not it succeeded; r
  // still holds its result for the test below.
  assert_zero(::pthread_attr_destroy(&attr), ORVA_LOCATION());
  if (r != 0) {
    ThreadInit::destroy(init);
    return Err{::orva::io::Error::from_raw_os_error(r)};
  }
  return Thread(native);
}

void Thread::join() && {
  pthread_t native = native_;
  // Cleared before the join, so the object no longer holds the id if the panic below unwinds.
  native_ = 0;
  int r = ::pthread_join(native, nullptr);
  if (r != 0) {
    ::orva::io::Error e = ::orva::io::Error::from_raw_os_error(r);
    panicking::panic_fmt(ORVA_FORMAT_ARGS("failed to join thread: {}", e), ORVA_LOCATION());
  }
}

void Thread::detach(pthread_t native) { (void)::pthread_detach(native); }

}  // namespace orva::sys::thread::unix

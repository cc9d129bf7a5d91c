// The exit hook: one process-wide thread-specific-data key whose destructor
// runs on every thread that set a value for it.
#include <atomic>
#include <pthread.h>

#include <orva/panicking.hpp>
#include <orva/sys/thread_local/destructors.hpp>

#include "hosted/rt/fatal.hpp"
#include "hosted/sys/thread_local/fallback_list.hpp"
#include "hosted/thread/current.hpp"

namespace orva::sys::thread_local_::guard::key {

namespace {

// 0 = not created yet, which is why key number 0 itself is never kept.
std::atomic<usize> KEY{0};

pthread_key_t create() {
  pthread_key_t k;
  if (pthread_key_create(&k, &run) != 0) rt::report_fatal_and_abort("out of TLS keys");
  return k;
}

ORVA_NOINLINE usize lazy_init() {
  pthread_key_t k = create();
  if (k == 0) {
    pthread_key_t k2 = create();
    pthread_key_delete(k);
    k = k2;
    if (k == 0) rt::report_fatal_and_abort("assertion failed: key as usize != KEY_SENTVAL");
  }
  usize expected = 0;
  if (KEY.compare_exchange_strong(expected, k, std::memory_order_release,
                                  std::memory_order_acquire))
    return k;
  pthread_key_delete(k);
  return expected;
}

}  // namespace

void enable() {
  usize k = KEY.load(std::memory_order_acquire);
  if (ORVA_UNLIKELY(k == 0)) k = lazy_init();
  // Any non-null value: the C library calls the destructor only for those.
  pthread_setspecific(static_cast<pthread_key_t>(k), reinterpret_cast<void*>(1));
}

void run(void*) {
  using destructors::linux_like::FALLBACK;
  using destructors::linux_like::FallbackList;
  FallbackList& l = FALLBACK;
  for (;;) {
    // The cell's borrow panic, in its non-unwinding form: this runs as a key
    // destructor called by the C library, which must not be unwound through.
    if (l.borrow != 0) panicking::panic_nounwind("RefCell already borrowed", ORVA_LOCATION());
    l.borrow = -1;
    if (l.len == 0) {
      l.borrow = 0;
      break;
    }
    FallbackList::Pair p = l.pairs[--l.len];
    // Released before the call: the destructor may register more.
    l.borrow = 0;
    p.dtor(p.object);
  }
  l.release_storage();
  thread::current::drop_current();
}

}  // namespace orva::sys::thread_local_::guard::key

#include "hosted/sys/pal/unix/stack_overflow/thread_info.hpp"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <orva/collections/btree/map.hpp>
#include <orva/panicking.hpp>
#include <orva/sys/sync/mutex/futex.hpp>
#include <orva/thread/current.hpp>

namespace orva::sys::pal::unix::stack_overflow::thread_info {

namespace {

using Map = collections::btree::map::BTreeMap<usize, ThreadInfo>;

// Constant-initialised and never destroyed: threads may still register,
// and signal handlers still look, while the process runs its exit handlers.
union MapCell {
  Map map;
  constexpr MapCell() : map() {}
  ~MapCell() {}
};
constinit MapCell THREAD_INFO_MAP_CELL;
ORVA_INLINE Map& THREAD_INFO_MAP() { return THREAD_INFO_MAP_CELL.map; }

sync::mutex::futex::Mutex THREAD_INFO_SETUP_LOCK;
std::atomic<usize> THREAD_INFO_SPIN{0};

constexpr usize SPIN_LIMIT = 10000000;

i64 current_tid() { return static_cast<i64>(::syscall(SYS_gettid)); }

// Outside the handler: the only other holder can be this process's signal
// handler on another thread, which holds the word for a lookup and then
// aborts or lets go. Letting go does not always end the process: a SIGSEGV
// sent with kill or raise is no fault, its handler returns and the program
// goes on. So the wait yields and tries again rather than waiting for a
// signal, which might never come to this thread.
void spin_lock_for_change(usize me) {
  for (;;) {
    usize expected = 0;
    if (THREAD_INFO_SPIN.compare_exchange_strong(expected, me, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
      return;
    if (expected == me)
      panicking::panic(
          "internal error: entered unreachable code: the thread info setup logic isn't "
          "recursive",
          ORVA_LOCATION());
    ::sched_yield();
  }
}

struct SetupGuard {
  SetupGuard() { THREAD_INFO_SETUP_LOCK.lock(); }
  ~SetupGuard() { THREAD_INFO_SETUP_LOCK.unlock(); }
};

}  // namespace

void set_current_info(usize guard_start, usize guard_end) {
  i64 tid = current_tid();
  Option<string::String> name =
      ::orva::thread::current::with_current_name([](Option<Str> n) -> Option<string::String> {
        if (n.is_none()) return None;
        return string::String::from(*n);
      });
  usize me = errno_slot();
  Map& map = THREAD_INFO_MAP();
  SetupGuard setup;
  spin_lock_for_change(me);
  // The replaced entry (if any) is freed after the spin word is released.
  Option<ThreadInfo> old = map.insert(me, ThreadInfo{std::move(name), guard_start, guard_end, tid});
  spin_unlock();
}

void remove_current_info() {
  usize me = errno_slot();
  Map& map = THREAD_INFO_MAP();
  Option<ThreadInfo> gone;
  {
    SetupGuard setup;
    spin_lock_for_change(me);
    gone = map.remove(me);
    spin_unlock();
  }
}

SpinResult spin_lock_in_handler(usize me) {
  for (usize i = 0; i < SPIN_LIMIT; ++i) {
    usize expected = 0;
    if (THREAD_INFO_SPIN.compare_exchange_weak(expected, me, std::memory_order_acquire,
                                               std::memory_order_relaxed))
      return SpinResult::Acquired;
    if (expected == me) return SpinResult::HeldByCaller;
    __builtin_ia32_pause();
  }
  return SpinResult::Exhausted;
}

void spin_unlock() { THREAD_INFO_SPIN.store(0, std::memory_order_release); }

const ThreadInfo* lookup_locked(usize key) { return THREAD_INFO_MAP().get(key); }

}  // namespace orva::sys::pal::unix::stack_overflow::thread_info

/*
 * Installs fault handlers at start-up and gives threads the alternate stacks and registered guard
 * ranges those handlers depend on. init must run first: it caches the page size that later address
 * arithmetic uses and may raise ALTSTACK_WANTED, without which make_handler does nothing. The
 * pointer from make_handler goes back to drop_handler on the same thread, since both act on the
 * calling thread's signal stack and registry entry. For the main thread it waits in
 * MAIN_SIGNAL_STACK until cleanup takes it.
 */
#include "hosted/sys/pal/unix/stack_overflow.hpp"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <orva/fmt/args.hpp>
#include <orva/io/error.hpp>
#include <orva/panicking.hpp>
#include <orva/process.hpp>
#include <orva/rt.hpp>
#include <orva/thread/id.hpp>

#include "hosted/rt/fatal.hpp"
#include "hosted/sys/pal/unix/stack_overflow/thread_info.hpp"

#ifndef AT_MINSIGSTKSZ
#define AT_MINSIGSTKSZ 51
#endif

namespace orva::sys::pal::unix::stack_overflow::imp {

usize CACHED_PAGE_SIZE = 0;
std::atomic<bool> ALTSTACK_WANTED{false};
void* MAIN_SIGNAL_STACK = nullptr;

namespace {

namespace ti = thread_info;

ORVA_INLINE void assert_zero(int r, const panic::Location& loc) {
  int zero = 0;
  if (ORVA_UNLIKELY(r != 0))
    panicking::assert_failed(panicking::AssertKind::Eq, r, zero, None, loc);
}

// getauxval gives 0 for an entry the kernel does not supply, which ends up as the 8192-byte
// minimum; a reported 11000 is used as it is.
usize sigstack_size() { return sigstack_size_for(::getauxval(AT_MINSIGSTKSZ)); }

// Raw writes of a fixed text to descriptor 2, as the handler may: no lock,
// no allocation, EINTR retried, anything else gives up.
void handler_write(const char* s, usize n) {
  while (n > 0) {
    ssize_t w = ::write(2, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<usize>(w);
  }
}

void reset_to_default(int signum) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signum, &action, nullptr);
}

struct RawStderr {
  fmt::Result write_str(Str s) {
    rt::raw_stderr_write(s);
    return fmt::RESULT_OK;
  }
};

void signal_handler(int signum, siginfo_t* info, void*) {
  usize addr = reinterpret_cast<usize>(info->si_addr);
  if (addr != 0) {
    usize me = ti::errno_slot();
    switch (ti::spin_lock_in_handler(me)) {
      // The holder is the very code this signal interrupted, so waiting here could not end.
      case ti::SpinResult::HeldByCaller:
        rt::report_fatal_and_abort(
            "a thread received SIGSEGV while modifying its stack overflow information");
      case ti::SpinResult::Exhausted:
        handler_write("deadlock in SIGSEGV handler", 27);
        break;
      case ti::SpinResult::Acquired: {
        const ti::ThreadInfo* entry = ti::lookup_locked(me);
        if (entry != nullptr && entry->guard_start <= addr && addr < entry->guard_end) {
          // The name is borrowed from the registry entry, so the spin word stays held while the
          // report is written.
          Str name = entry->name.is_some() ? entry->name->as_str() : Str("<unknown>");
          RawStderr err;
          (void)fmt::write(
              fmt::Write::of(err),
              fmt::format_args<"\nthread '{}' ({}) has overflowed its stack\n">(name, entry->tid));
          rt::report_fatal_and_abort("stack overflow");
        }
        ti::spin_unlock();
        break;
      }
    }
  }
  reset_to_default(signum);
}

// [stack start - page, stack start) below the main thread's stack, where
// the kernel stops growing it at the resource limit.
Option<std::pair<usize, usize>> main_guard_range() {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return None;
  void* addr = nullptr;
  usize size = 0;
  assert_zero(::pthread_attr_getstack(&attr, &addr, &size), ORVA_LOCATION());
  assert_zero(::pthread_attr_destroy(&attr), ORVA_LOCATION());
  usize page = CACHED_PAGE_SIZE;
  if (page == 0)
    panicking::panic("attempt to calculate the remainder with a divisor of zero", ORVA_LOCATION());
  usize a = reinterpret_cast<usize>(addr);
  // Rounds the reported start up to a page boundary. With 4096-byte pages, 0x7ffc00001234 leaves a
  // remainder of 0x234, becomes 0x7ffc00002000 and gives the range [0x7ffc00001000,
  // 0x7ffc00002000).
  usize rem = a % page;
  if (rem != 0) a += page - rem;
  return std::pair<usize, usize>(a - page, a);
}

}  // namespace

void init() {
  CACHED_PAGE_SIZE = static_cast<usize>(::sysconf(_SC_PAGESIZE));
  Option<std::pair<usize, usize>> guard = main_guard_range();
  for (int signum : {SIGSEGV, SIGBUS}) {
    struct sigaction action;
    ::sigaction(signum, nullptr, &action);
    // A handler the program installed earlier, or an ignored signal, is left alone; the two
    // signals are judged separately.
    if (action.sa_handler != SIG_DFL) continue;
    // Done only for the first signal taken over, as both share one alternate stack. The flag goes
    // up before the call because make_handler returns null while it is false.
    if (!ALTSTACK_WANTED.load(std::memory_order_relaxed)) {
      ALTSTACK_WANTED.store(true, std::memory_order_relaxed);
      MAIN_SIGNAL_STACK = make_handler(true);
      if (guard.is_some()) ti::set_current_info(guard->first, guard->second);
    }
    // SA_ONSTACK is essential: an overflowed stack has no room left for the handler's own frame.
    // SA_SIGINFO supplies the fault address.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    action.sa_sigaction = &signal_handler;
    ::sigaction(signum, &action, nullptr);
  }
}

void* make_handler(bool is_main_thread) {
  if (!ALTSTACK_WANTED.load(std::memory_order_relaxed)) return nullptr;

  if (!is_main_thread) {
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
      usize guard = 0;
      assert_zero(::pthread_attr_getguardsize(&attr, &guard), ORVA_LOCATION());
      if (guard == 0) panicking::panic("there is no guard page", ORVA_LOCATION());
      void* addr = nullptr;
      usize size = 0;
      assert_zero(::pthread_attr_getstack(&attr, &addr, &size), ORVA_LOCATION());
      assert_zero(::pthread_attr_destroy(&attr), ORVA_LOCATION());
      // Older C libraries counted the guard inside the reported stack;
      // covering a guard's width on both sides catches either layout.
      usize a = reinterpret_cast<usize>(addr);
      ti::set_current_info(a - guard, a + guard);
    }
  }

  stack_t current;
  ::sigaltstack(nullptr, &current);
  // An alternate stack already in place is kept; the null result tells drop_handler that there is
  // nothing to unmap.
  if ((current.ss_flags & SS_DISABLE) == 0) return nullptr;

  usize size = sigstack_size();
  usize page = CACHED_PAGE_SIZE;
  // The extra page at the low end becomes a guard, since the stack grows down: 8192 usable bytes
  // and a 4096-byte page make a 12288-byte mapping whose usable part starts 4096 bytes in.
  void* map = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (map == MAP_FAILED) {
    io::Error e = io::Error::last_os_error();
    panicking::panic_fmt(ORVA_FORMAT_ARGS("failed to allocate an alternative stack: {}", e),
                         ORVA_LOCATION());
  }
  if (::mprotect(map, page, PROT_NONE) != 0) {
    io::Error e = io::Error::last_os_error();
    panicking::panic_fmt(ORVA_FORMAT_ARGS("failed to set up alternative stack guard page: {}", e),
                         ORVA_LOCATION());
  }
  void* stack = static_cast<char*>(map) + page;
  stack_t ss = {};
  ss.ss_sp = stack;
  ss.ss_flags = 0;
  ss.ss_size = size;
  ::sigaltstack(&ss, nullptr);
  return stack;
}

void drop_handler(void* stack) {
  if (stack != nullptr) {
    usize size = sigstack_size();
    usize page = CACHED_PAGE_SIZE;
    // The stack is disabled before it is unmapped, so that no signal is delivered onto memory that
    // is gone.
    stack_t ss = {};
    ss.ss_flags = SS_DISABLE;
    // A size the kernel accepts, though it ignores it for SS_DISABLE.
    ss.ss_size = size;
    ::sigaltstack(&ss, nullptr);
    ::munmap(static_cast<char*>(stack) - page, size + page);
  }
  // This stands outside the null check because make_handler may register a range and still return
  // null.
  ti::remove_current_info();
}

void cleanup() {
  // process::exit may run the cleanup on another thread while the main
  // thread still runs on its stacks: that thread's alternate stack and entry
  // are not the main thread's to release, so nothing is touched then.
  u64 main_id = rt::MAIN_THREAD_ID;
  if (main_id == 0 || ::orva::thread::current::id::ID != main_id) return;
  void* stack = MAIN_SIGNAL_STACK;
  // Cleared so that a second cleanup passes null and does not unmap the stack twice.
  MAIN_SIGNAL_STACK = nullptr;
  drop_handler(stack);
}

}  // namespace orva::sys::pal::unix::stack_overflow::imp

// Stack-overflow reports. A thread that runs into the guard page below its
// stack gets SIGSEGV (or SIGBUS); the handler, running on the thread's
// alternate signal stack, finds the thread's guard range in the registry
// (stack_overflow/thread_info.hpp), reports the overflow and aborts. Any
// other fault resets the signal to its default action and lets the faulting
// instruction run again.
#pragma once

#include <atomic>

#include <orva/config.hpp>

namespace orva::sys::pal::unix::stack_overflow {

namespace imp {

// Below this the alternate stack is never sized, whatever the kernel asks.
inline constexpr usize SIGNAL_STACK_MIN = 8192;

// The usable size of an alternate stack for a kernel minimum of `minsigstksz`
// (AT_MINSIGSTKSZ; 0 when the kernel does not say).
constexpr usize sigstack_size_for(usize minsigstksz) {
  return minsigstksz > SIGNAL_STACK_MIN ? minsigstksz : SIGNAL_STACK_MIN;
}

extern usize CACHED_PAGE_SIZE;
extern std::atomic<bool> ALTSTACK_WANTED;
extern void* MAIN_SIGNAL_STACK;

// Start-up, on the main thread: page size, the main thread's guard range,
// and the handler for SIGSEGV and then SIGBUS wherever the program left the
// default action in place.
void init();

// The usable start of a new alternate stack for the calling thread (null
// when none was made), after registering the thread's guard range.
void* make_handler(bool is_main_thread);
// Releases an alternate stack made by make_handler (if not null) and the
// calling thread's registry entry.
void drop_handler(void* stack);

// Runtime cleanup: the main thread's alternate stack and entry.
void cleanup();

}  // namespace imp

// Owns the calling thread's alternate stack (or nothing) from make_handler
// until the thread ends.
class Handler {
 public:
  static Handler for_spawned_thread() { return Handler(imp::make_handler(false)); }
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;
  ~Handler() { imp::drop_handler(data_); }

 private:
  explicit Handler(void* d) : data_(d) {}
  void* data_;
};

}  // namespace orva::sys::pal::unix::stack_overflow

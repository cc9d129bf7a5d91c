#include <orva/sys/backtrace.hpp>

namespace orva::sys::backtrace {

void __zelk_end_short_backtrace(void (*f)(void*), void* data) {
  f(data);
  // Keeps the call from becoming a jump, so this frame stays on the stack.
  asm volatile("" ::: "memory");
}

}  // namespace orva::sys::backtrace

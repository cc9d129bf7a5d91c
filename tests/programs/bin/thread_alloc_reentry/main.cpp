// An allocator that itself uses the threading machinery: this executable's
// malloc asks for the current thread, or registers a thread-local destructor,
// once armed. __cxa_thread_atexit_impl is hidden (an absolute symbol of value
// 0 comes first in the lookup scope) so registrations take the fallback list.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <orva/sys/args/unix.hpp>
#include <orva/sys/thread_local/destructors.hpp>
#include <orva/thread/current.hpp>
#include <zmain.hpp>

__asm__(".globl __cxa_thread_atexit_impl\n.set __cxa_thread_atexit_impl, 0\n");

extern "C" void* __libc_malloc(size_t);

namespace {
enum Arm { Off, AskCurrent, Register };
volatile Arm ARMED = Off;
int OBJECT;
void dtor(void*) {}
}  // namespace

extern "C" void* malloc(size_t n) {
  Arm a = ARMED;
  if (a != Off) {
    ARMED = Off;
    if (a == AskCurrent) orva::thread::current::current().drop();
    if (a == Register) orva::sys::thread_local_::destructors::linux_like::register_(&OBJECT, dtor);
  }
  return __libc_malloc(n);
}

static orva::i32 zelk_main() {
  const char* mode = orva::sys::args::unix::imp::ARG_COUNT > 1
                         ? reinterpret_cast<const char*>(orva::sys::args::unix::imp::ARG_VALUES[1])
                         : "";
  std::printf("start\n");
  std::fflush(stdout);
  if (std::strcmp(mode, "current") == 0) {
    ARMED = AskCurrent;
    orva::thread::current::current().drop();  // its record is allocated by malloc
  } else if (std::strcmp(mode, "register") == 0) {
    ARMED = Register;
    orva::sys::thread_local_::destructors::linux_like::register_(&OBJECT,
                                                                 dtor);  // the list grows by malloc
  } else {
    return 2;
  }
  std::printf("not reached\n");
  return 0;
}

ZELK_MAIN()

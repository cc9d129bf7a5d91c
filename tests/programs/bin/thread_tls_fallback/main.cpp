// The same scenarios with __cxa_thread_atexit_impl hidden: an absolute
// symbol of value 0 defined by the executable comes first in the lookup
// scope, so the library's weak reference resolves to null, exactly as with a
// C library that lacks the function.
__asm__(".globl __cxa_thread_atexit_impl\n.set __cxa_thread_atexit_impl, 0\n");

#include "../thread_tls.cpp"

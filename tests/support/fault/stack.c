/* Stack and signal-stack faults for the LD_PRELOAD interposer (see fault.c),
 * read once at load:
 *
 *   ORVA_FAULT_MINSIGSTKSZ=N   getauxval(AT_MINSIGSTKSZ) returns N (other
 *                              entries are the kernel's)
 *   ORVA_FAULT_GETATTR=ERRNO   pthread_getattr_np() returns ERRNO on every
 *                              thread but the main one
 */
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef AT_MINSIGSTKSZ
#define AT_MINSIGSTKSZ 51
#endif

static long minsigstksz = -1;
static int getattr_errno;

__attribute__((constructor)) static void stack_fault_init(void) {
  const char* v = getenv("ORVA_FAULT_MINSIGSTKSZ");
  if (v && *v) minsigstksz = strtol(v, NULL, 10);
  v = getenv("ORVA_FAULT_GETATTR");
  if (v && *v) getattr_errno = atoi(v);
}

unsigned long getauxval(unsigned long type) {
  static unsigned long (*f)(unsigned long);
  if (type == AT_MINSIGSTKSZ && minsigstksz >= 0) return (unsigned long)minsigstksz;
  if (!f) f = (unsigned long (*)(unsigned long))dlsym(RTLD_NEXT, "getauxval");
  return f(type);
}

int pthread_getattr_np(pthread_t t, pthread_attr_t* attr) {
  static int (*f)(pthread_t, pthread_attr_t*);
  if (getattr_errno && syscall(SYS_gettid) != getpid()) return getattr_errno;
  if (!f) f = (int (*)(pthread_t, pthread_attr_t*))dlsym(RTLD_NEXT, "pthread_getattr_np");
  return f(t, attr);
}

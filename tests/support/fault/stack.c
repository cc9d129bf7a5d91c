/* Stack and signal-stack faults for the LD_PRELOAD interposer (see fault.c),
 * read once at load:
 *
 *   ORVA_FAULT_MINSIGSTKSZ=N   getauxval(AT_MINSIGSTKSZ) returns N (other
 *                              entries are the kernel's)
 *   ORVA_FAULT_GETATTR=ERRNO   pthread_getattr_np() returns ERRNO on every
 *                              thread but the main one
 *   ORVA_FAULT_NO_GUARD=1      pthread_attr_getguardsize() reports 0 on
 *                              every thread but the main one
 *   ORVA_FAULT_SIGSTACK_MMAP=ERRNO
 *                              mmap64() of a MAP_STACK mapping below 1 MiB (an
 *                              alternate signal stack, not a thread's
 *                              stack) fails with ERRNO
 *   ORVA_FAULT_SIGSTACK_GUARD=ERRNO
 *                              mprotect() of one page to PROT_NONE fails
 *                              with ERRNO
 */
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef AT_MINSIGSTKSZ
#define AT_MINSIGSTKSZ 51
#endif

static long minsigstksz = -1;
static int getattr_errno;
static int no_guard;
static int sigstack_mmap_errno;
static int sigstack_guard_errno;

__attribute__((constructor)) static void stack_fault_init(void) {
  const char* v = getenv("ORVA_FAULT_MINSIGSTKSZ");
  if (v && *v) minsigstksz = strtol(v, NULL, 10);
  v = getenv("ORVA_FAULT_GETATTR");
  if (v && *v) getattr_errno = atoi(v);
  v = getenv("ORVA_FAULT_NO_GUARD");
  no_guard = v && *v;
  v = getenv("ORVA_FAULT_SIGSTACK_MMAP");
  if (v && *v) sigstack_mmap_errno = atoi(v);
  v = getenv("ORVA_FAULT_SIGSTACK_GUARD");
  if (v && *v) sigstack_guard_errno = atoi(v);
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

int pthread_attr_getguardsize(const pthread_attr_t* attr, size_t* size) {
  static int (*f)(const pthread_attr_t*, size_t*);
  if (!f)
    f = (int (*)(const pthread_attr_t*, size_t*))dlsym(RTLD_NEXT, "pthread_attr_getguardsize");
  int r = f(attr, size);
  if (r == 0 && no_guard && syscall(SYS_gettid) != getpid()) *size = 0;
  return r;
}

void* mmap64(void* addr, size_t len, int prot, int flags, int fd, off_t off) {
  static void* (*f)(void*, size_t, int, int, int, off_t);
  if (sigstack_mmap_errno && (flags & MAP_STACK) && len < (1u << 20)) {
    errno = sigstack_mmap_errno;
    return MAP_FAILED;
  }
  if (!f) f = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap64");
  return f(addr, len, prot, flags, fd, off);
}

int mprotect(void* addr, size_t len, int prot) {
  static int (*f)(void*, size_t, int);
  if (sigstack_guard_errno && prot == PROT_NONE && len == (size_t)sysconf(_SC_PAGESIZE)) {
    errno = sigstack_guard_errno;
    return -1;
  }
  if (!f) f = (int (*)(void*, size_t, int))dlsym(RTLD_NEXT, "mprotect");
  return f(addr, len, prot);
}

/* Thread-creation faults for the LD_PRELOAD interposer (see fault.c), read
 * once at load:
 *
 *   ORVA_FAULT_PTHREAD_CREATE=ERRNO  pthread_create() returns ERRNO
 *   ORVA_FAULT_PTHREAD_JOIN=ERRNO    pthread_join() returns ERRNO without
 *                                    joining
 *   ORVA_FAULT_SETSTACKSIZE=ERRNO[:unaligned]
 *                                    pthread_attr_setstacksize() returns
 *                                    ERRNO (only for sizes that are not a
 *                                    multiple of the page size with
 *                                    ":unaligned")
 *   ORVA_FAULT_STACKSIZE_TRACE=1     one line "setstacksize SIZE" on
 *                                    descriptor 2 per call
 *   ORVA_FAULT_DLSYM_NULL=NAME       dlsym() finds no symbol called NAME
 *   ORVA_FAULT_THREAD_ALTSTACK=SIZE  every thread made by pthread_create()
 *                                    starts with an alternate signal stack of
 *                                    SIZE bytes already installed
 */
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int create_errno, join_errno, stack_errno, stack_unaligned_only, stack_trace;
static size_t thread_altstack;
static const char* dlsym_null;

static long env_num(const char* name) {
  const char* v = getenv(name);
  return v && *v ? strtol(v, NULL, 10) : 0;
}

__attribute__((constructor)) static void thread_fault_init(void) {
  create_errno = (int)env_num("ORVA_FAULT_PTHREAD_CREATE");
  join_errno = (int)env_num("ORVA_FAULT_PTHREAD_JOIN");
  const char* s = getenv("ORVA_FAULT_SETSTACKSIZE");
  if (s && *s) {
    stack_errno = atoi(s);
    stack_unaligned_only = strstr(s, ":unaligned") != NULL;
  }
  stack_trace = (int)env_num("ORVA_FAULT_STACKSIZE_TRACE");
  dlsym_null = getenv("ORVA_FAULT_DLSYM_NULL");
  thread_altstack = (size_t)env_num("ORVA_FAULT_THREAD_ALTSTACK");
}

struct altstack_start {
  void* (*fn)(void*);
  void* arg;
};

/* Runs before the thread's own start routine, as a thread-start hook of the
 * program would. The stack is never freed: the thread may still use it. */
static void* start_with_altstack(void* p) {
  struct altstack_start s = *(struct altstack_start*)p;
  free(p);
  stack_t ss = {0};
  ss.ss_sp = malloc(thread_altstack);
  ss.ss_size = thread_altstack;
  if (ss.ss_sp) sigaltstack(&ss, NULL);
  return s.fn(s.arg);
}

typedef void* (*dlsym_fn)(void*, const char*);

static dlsym_fn real_dlsym(void) {
  static dlsym_fn f;
  if (!f) {
    f = (dlsym_fn)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (!f) f = (dlsym_fn)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
  }
  return f;
}

static void* real(const char* name) { return real_dlsym()(RTLD_NEXT, name); }

/* The C library resolves RTLD_NEXT against the object that calls dlsym; the
 * real dlsym is called from this object, so callers in this interposer get
 * the same answer as before. */
void* orva_fault_process_dlsym(const char* name); /* process.c */

void* dlsym(void* handle, const char* name) {
  if (dlsym_null && strcmp(name, dlsym_null) == 0) return NULL;
  void* provided = orva_fault_process_dlsym(name);
  if (provided) return provided;
  return real_dlsym()(handle, name);
}

int pthread_create(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
  if (create_errno) return create_errno;
  static int (*f)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  if (!f)
    f = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))real("pthread_create");
  if (thread_altstack) {
    struct altstack_start* s = malloc(sizeof *s);
    if (!s) return EAGAIN;
    s->fn = fn;
    s->arg = arg;
    int r = f(t, attr, &start_with_altstack, s);
    if (r != 0) free(s);
    return r;
  }
  return f(t, attr, fn, arg);
}

int pthread_join(pthread_t t, void** ret) {
  if (join_errno) return join_errno;
  static int (*f)(pthread_t, void**);
  if (!f) f = (int (*)(pthread_t, void**))real("pthread_join");
  return f(t, ret);
}

int pthread_attr_setstacksize(pthread_attr_t* attr, size_t size) {
  if (stack_trace) {
    char buf[48] = "setstacksize ";
    size_t n = strlen(buf);
    char d[24];
    int k = 0;
    size_t v = size;
    do d[k++] = (char)('0' + v % 10), v /= 10;
    while (v);
    while (k) buf[n++] = d[--k];
    buf[n++] = '\n';
    syscall(SYS_write, 2, buf, n);
  }
  if (stack_errno && (!stack_unaligned_only || size % (size_t)sysconf(_SC_PAGESIZE) != 0))
    return stack_errno;
  static int (*f)(pthread_attr_t*, size_t);
  if (!f) f = (int (*)(pthread_attr_t*, size_t))real("pthread_attr_setstacksize");
  return f(attr, size);
}

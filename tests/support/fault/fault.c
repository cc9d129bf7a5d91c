/* LD_PRELOAD interposer that makes chosen C library calls fail, so that the
 * library's failure paths run for real in child processes. Controlled by the
 * environment, read once at load:
 *
 *   ORVA_FAULT_POLL=ERRNO           poll() fails with ERRNO (a number)
 *   ORVA_FAULT_POLL_EVENTS=N        ... only when the first entry asks for
 *                                   exactly the events N (4 is POLLOUT)
 *   ORVA_FAULT_POLL_RESULT=RET:REV  a poll() that succeeded reports RET and,
 *                                   for its first entry, the events REV instead
 *                                   (also only for ORVA_FAULT_POLL_EVENTS)
 *   ORVA_FAULT_CALL_TRACE=1         one line on descriptor 2 per open()/open64()
 *                                   ("open PATH"), per poll() ("poll N EVENTS =
 *                                   RET REVENTS", for the first descriptor) and
 *                                   per readlink() ("readlink PATH SIZE = RET")
 *   ORVA_FAULT_OPEN=ERRNO           open()/open64() of ORVA_FAULT_OPEN_PATH
 *                                   (default: every path) fail with ERRNO
 *   ORVA_FAULT_SIGNAL=ERRNO         signal() returns SIG_ERR with ERRNO
 *   ORVA_FAULT_READLINK=ERRNO       readlink() of ORVA_FAULT_READLINK_PATH
 *                                   (default: every path) fails with ERRNO
 *   ORVA_FAULT_ALLOC_FAIL_AFTER=N   after N more allocation calls (malloc,
 *                                   calloc, realloc, posix_memalign) all fail
 *   ORVA_FAULT_ALLOC_FAIL_MIN=BYTES allocations of at least BYTES fail
 *   ORVA_FAULT_WRITE=MODE:FD        write() on FD is "short" (at most one byte
 *                                   per call) or "eintr" (every other call
 *                                   fails with EINTR before writing)
 *   ORVA_FAULT_STRERROR=RET         __xpg_strerror_r() returns RET (a number)
 *                                   without touching the buffer
 *   ORVA_FAULT_READ=eintr:FD        every other read() on FD fails with EINTR
 *                                   before reading
 *   ORVA_FAULT_READ=eof:FD          every read() on FD returns 0 (end of file)
 *   ORVA_FAULT_RW_TRACE=FD          one line "CALL FD COUNT" on descriptor 2 for
 *                                   each read, write, pread64, pwrite64, readv,
 *                                   writev, fcntl on FD (COUNT is the byte
 *                                   count, the number of list elements, or
 *                                   fcntl's command)
 *   ORVA_FAULT_STATX=ERRNO          statx() fails with ERRNO (every call)
 *   ORVA_FAULT_STATX_TRACE=1        one line "statx PATH FLAGS MASK" on
 *                                   descriptor 2 for each statx call (PATH is
 *                                   "-" for a null path, "" for an empty one)
 *   ORVA_FAULT_EINTR=CALL,CALL,...  each listed call (open, ftruncate, fsync,
 *                                   fdatasync, fchmod, chmod, flock, futimens)
 *                                   fails with EINTR on its first, third, ...
 *                                   call and works on the others
 *   ORVA_FAULT_TRACE_FD=FD          one line per allocation call written to FD:
 *                                   "malloc SIZE", "calloc N SIZE",
 *                                   "realloc SIZE", "posix_memalign ALIGN SIZE",
 *                                   "free"
 *
 * Allocation failures and tracing only start once the program's main runs
 * (the constructor below arms them), so the loader's own allocations pass.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);
extern void* __libc_memalign(size_t, size_t);

static int poll_errno, poll_events, open_errno, signal_errno, readlink_errno;
static int poll_fake, poll_fake_ret, poll_fake_revents;
static const char* readlink_path;
static int strerror_fault, strerror_ret;
static const char* open_path;
static long alloc_fail_after = -1;
static size_t alloc_fail_min;
static int write_fd = -1, write_mode; /* 1 short, 2 eintr */
static int trace_fd = -1;
static int armed;
static int write_toggle;
static int read_eintr_fd = -1, read_toggle, read_eof_fd = -1;
static int rw_trace_fd = -1;
static int statx_errno, statx_trace;
static const char* eintr_calls;
static int call_trace;

static long env_long(const char* name, long dflt) {
  const char* v = getenv(name);
  return v && *v ? strtol(v, NULL, 10) : dflt;
}

__attribute__((constructor)) static void fault_init(void) {
  poll_errno = (int)env_long("ORVA_FAULT_POLL", 0);
  poll_events = (int)env_long("ORVA_FAULT_POLL_EVENTS", 0);
  const char* pr = getenv("ORVA_FAULT_POLL_RESULT");
  if (pr && *pr) {
    char* end;
    poll_fake = 1;
    poll_fake_ret = (int)strtol(pr, &end, 10);
    poll_fake_revents = *end == ':' ? (int)strtol(end + 1, NULL, 10) : 0;
  }
  open_errno = (int)env_long("ORVA_FAULT_OPEN", 0);
  open_path = getenv("ORVA_FAULT_OPEN_PATH");
  signal_errno = (int)env_long("ORVA_FAULT_SIGNAL", 0);
  readlink_errno = (int)env_long("ORVA_FAULT_READLINK", 0);
  readlink_path = getenv("ORVA_FAULT_READLINK_PATH");
  strerror_fault = getenv("ORVA_FAULT_STRERROR") != NULL;
  strerror_ret = (int)env_long("ORVA_FAULT_STRERROR", 0);
  alloc_fail_after = env_long("ORVA_FAULT_ALLOC_FAIL_AFTER", -1);
  alloc_fail_min = (size_t)env_long("ORVA_FAULT_ALLOC_FAIL_MIN", 0);
  trace_fd = (int)env_long("ORVA_FAULT_TRACE_FD", -1);
  const char* w = getenv("ORVA_FAULT_WRITE");
  if (w) {
    if (strncmp(w, "short:", 6) == 0) write_mode = 1, write_fd = atoi(w + 6);
    if (strncmp(w, "eintr:", 6) == 0) write_mode = 2, write_fd = atoi(w + 6);
  }
  const char* r = getenv("ORVA_FAULT_READ");
  if (r && strncmp(r, "eintr:", 6) == 0) read_eintr_fd = atoi(r + 6);
  if (r && strncmp(r, "eof:", 4) == 0) read_eof_fd = atoi(r + 4);
  rw_trace_fd = (int)env_long("ORVA_FAULT_RW_TRACE", -1);
  statx_errno = (int)env_long("ORVA_FAULT_STATX", 0);
  statx_trace = (int)env_long("ORVA_FAULT_STATX_TRACE", 0);
  eintr_calls = getenv("ORVA_FAULT_EINTR");
  call_trace = (int)env_long("ORVA_FAULT_CALL_TRACE", 0);
  armed = 1;
}

static void trace(const char* what, size_t a, size_t b, int nargs) {
  if (trace_fd < 0 || !armed) return;
  char buf[96];
  size_t n = strlen(what);
  memcpy(buf, what, n);
  size_t vals[2] = {a, b};
  for (int i = 0; i < nargs; ++i) {
    char d[24];
    int k = 0;
    size_t v = vals[i];
    do d[k++] = (char)('0' + v % 10), v /= 10;
    while (v);
    buf[n++] = ' ';
    while (k) buf[n++] = d[--k];
  }
  buf[n++] = '\n';
  syscall(SYS_write, trace_fd, buf, n);
}

static int alloc_should_fail(size_t size) {
  if (!armed) return 0;
  if (alloc_fail_min && size >= alloc_fail_min) return 1;
  if (alloc_fail_after < 0) return 0;
  if (alloc_fail_after == 0) return 1;
  --alloc_fail_after;
  return 0;
}

void* malloc(size_t size) {
  trace("malloc", size, 0, 1);
  if (alloc_should_fail(size)) return errno = ENOMEM, NULL;
  return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) {
  trace("calloc", n, size, 2);
  if (alloc_should_fail(n * size)) return errno = ENOMEM, NULL;
  return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) {
  trace("realloc", size, 0, 1);
  if (alloc_should_fail(size)) return errno = ENOMEM, NULL;
  return __libc_realloc(p, size);
}

int posix_memalign(void** out, size_t align, size_t size) {
  trace("posix_memalign", align, size, 2);
  if (alloc_should_fail(size)) return ENOMEM;
  if (align < sizeof(void*) || (align & (align - 1))) return EINVAL;
  void* p = __libc_memalign(align, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

void free(void* p) {
  if (p) trace("free", 0, 0, 0);
  __libc_free(p);
}

static void trace_line(const char* a, const char* b) {
  char line[4200];
  int n = snprintf(line, sizeof line, "%s%s\n", a, b);
  if (n > 0) (void)!syscall(SYS_write, 2, line, (size_t)n);
}

// The C library declares poll's array write-only, but its events are input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
int poll(struct pollfd* fds, nfds_t n, int timeout) {
  if (poll_errno && (!poll_events || (n > 0 && fds[0].events == poll_events)))
    return errno = poll_errno, -1;
#pragma GCC diagnostic pop
  int r = (int)syscall(SYS_poll, fds, n, timeout);
  if (poll_fake && r >= 0 && n > 0 && (!poll_events || fds[0].events == poll_events)) {
    r = poll_fake_ret;
    fds[0].revents = (short)poll_fake_revents;
  }
  if (call_trace && n > 0) {
    int saved = errno;
    char what[96];
    snprintf(what, sizeof what, "%lu %d = %d %d", (unsigned long)n, fds[0].events, r,
             fds[0].revents);
    trace_line("poll ", what);
    errno = saved;
  }
  return r;
}

ssize_t readlink(const char* path, char* buf, size_t n) {
  if (armed && readlink_errno && (!readlink_path || strcmp(readlink_path, path) == 0))
    return errno = readlink_errno, -1;
  ssize_t r = (ssize_t)syscall(SYS_readlinkat, AT_FDCWD, path, buf, n);
  if (call_trace) {
    int saved = errno;
    char what[64];
    snprintf(what, sizeof what, " %zu = %zd", n, r);
    char line[4200];
    snprintf(line, sizeof line, "readlink %s%s", path, what);
    trace_line(line, "");
    errno = saved;
  }
  return r;
}

/* Every other call of a listed name fails with EINTR, starting with the
 * first; each name keeps its own toggle. */
static int eintr_now(const char* name, int* toggle) {
  if (!armed || !eintr_calls) return 0;
  size_t n = strlen(name);
  for (const char* p = eintr_calls; (p = strstr(p, name)) != NULL; p += n) {
    int starts = p == eintr_calls || p[-1] == ',';
    int ends = p[n] == 0 || p[n] == ',';
    if (starts && ends) return (*toggle ^= 1);
  }
  return 0;
}
static int open_toggle;

static int open_fails(const char* path) {
  return armed && open_errno && (!open_path || strcmp(open_path, path) == 0);
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (call_trace) trace_line("open ", path);
  if (open_fails(path)) return errno = open_errno, -1;
  if (eintr_now("open", &open_toggle)) return errno = EINTR, -1;
  return (int)syscall(SYS_openat, AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) __attribute__((alias("open")));

sighandler_t signal(int sig, sighandler_t handler) {
  if (signal_errno) return errno = signal_errno, SIG_ERR;
  static sighandler_t (*real)(int, sighandler_t);
  if (!real) real = (sighandler_t(*)(int, sighandler_t))dlsym(RTLD_NEXT, "signal");
  return real(sig, handler);
}

static void rw_trace(const char* call, int fd, size_t count) {
  if (!armed || fd != rw_trace_fd) return;
  char buf[64];
  size_t n = strlen(call);
  memcpy(buf, call, n);
  size_t vals[2] = {(size_t)fd, count};
  for (int i = 0; i < 2; ++i) {
    char d[24];
    int k = 0;
    size_t v = vals[i];
    do d[k++] = (char)('0' + v % 10), v /= 10;
    while (v);
    buf[n++] = ' ';
    while (k) buf[n++] = d[--k];
  }
  buf[n++] = '\n';
  syscall(SYS_write, 2, buf, n);
}

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  long arg = va_arg(ap, long);
  va_end(ap);
  rw_trace("fcntl", fd, (size_t)cmd);
  return (int)syscall(SYS_fcntl, fd, cmd, arg);
}
int fcntl64(int fd, int cmd, ...) __attribute__((alias("fcntl")));

ssize_t read(int fd, void* buf, size_t n) {
  rw_trace("read", fd, n);
  if (fd == read_eintr_fd && armed && (read_toggle ^= 1)) return errno = EINTR, -1;
  if (fd == read_eof_fd && armed) return 0;
  return syscall(SYS_read, fd, buf, n);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t off) {
  rw_trace("pread64", fd, n);
  return syscall(SYS_pread64, fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
  rw_trace("pwrite64", fd, n);
  return syscall(SYS_pwrite64, fd, buf, n, off);
}

ssize_t readv(int fd, const struct iovec* iov, int cnt) {
  rw_trace("readv", fd, (size_t)cnt);
  return syscall(SYS_readv, fd, iov, cnt);
}

ssize_t writev(int fd, const struct iovec* iov, int cnt) {
  rw_trace("writev", fd, (size_t)cnt);
  return syscall(SYS_writev, fd, iov, cnt);
}

ssize_t write(int fd, const void* buf, size_t n) {
  rw_trace("write", fd, n);
  if (fd == write_fd && armed) {
    if (write_mode == 1 && n > 1) n = 1;
    if (write_mode == 2 && (write_toggle ^= 1)) return errno = EINTR, -1;
  }
  return syscall(SYS_write, fd, buf, n);
}

int __xpg_strerror_r(int errnum, char* buf, size_t n) {
  if (strerror_fault) return strerror_ret;
  static int (*real)(int, char*, size_t);
  if (!real) real = (int (*)(int, char*, size_t))dlsym(RTLD_NEXT, "__xpg_strerror_r");
  return real(errnum, buf, n);
}

struct statx;
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf) {
  if (armed && statx_trace) {
    char line[512];
    size_t n = 0;
    const char* p = path == NULL ? "-" : (*path == 0 ? "\"\"" : path);
    size_t pl = strlen(p);
    if (pl > 400) pl = 400;
    memcpy(line, "statx ", 6), n = 6;
    memcpy(line + n, p, pl), n += pl;
    unsigned long vals[2] = {(unsigned long)(unsigned)flags, mask};
    for (int i = 0; i < 2; ++i) {
      char d[24];
      int k = 0;
      unsigned long v = vals[i];
      do d[k++] = (char)('0' + v % 10), v /= 10;
      while (v);
      line[n++] = ' ';
      while (k) line[n++] = d[--k];
    }
    line[n++] = '\n';
    syscall(SYS_write, 2, line, n);
  }
  if (armed && statx_errno) return errno = statx_errno, -1;
  long r = syscall(SYS_statx, dirfd, path, flags, mask, buf);
  if (r < 0) return -1; /* errno already set by syscall() */
  return (int)r;
}

#define EINTR_WRAP(name, call, ...)                               \
  static int name##_toggle;                                       \
  if (eintr_now(#name, &name##_toggle)) return errno = EINTR, -1; \
  long r = syscall(call, __VA_ARGS__);                            \
  return r < 0 ? -1 : (int)r;

int ftruncate(int fd, off_t len) { EINTR_WRAP(ftruncate, SYS_ftruncate, fd, len) }
int ftruncate64(int fd, off_t len) __attribute__((alias("ftruncate")));
int fsync(int fd) { EINTR_WRAP(fsync, SYS_fsync, fd) }
int fdatasync(int fd) { EINTR_WRAP(fdatasync, SYS_fdatasync, fd) }
int fchmod(int fd, mode_t mode) { EINTR_WRAP(fchmod, SYS_fchmod, fd, mode) }
int chmod(const char* path, mode_t mode) { EINTR_WRAP(chmod, SYS_fchmodat, AT_FDCWD, path, mode) }
int flock(int fd, int op) { EINTR_WRAP(flock, SYS_flock, fd, op) }
struct timespec;
int futimens(int fd, const struct timespec ts[2]) {
  EINTR_WRAP(futimens, SYS_utimensat, fd, NULL, ts, 0)
}

/* Sleep and machine-size faults for the LD_PRELOAD interposer (see fault.c),
 * read once at load:
 *
 *   ORVA_FAULT_NANOSLEEP_TRACE=1     one line per clock_nanosleep() call on
 *                                    descriptor 2:
 *                                    "clock_nanosleep CLOCK FLAGS SEC NSEC -> R"
 *                                    and, when R is EINTR and a remainder was
 *                                    asked for, " REM_SEC REM_NSEC"
 *   ORVA_FAULT_NANOSLEEP=MODE        "skip": return 0 at once without
 *                                    sleeping; "fail:ERRNO": return ERRNO;
 *                                    "eintr:SEC:NSEC": the first call returns
 *                                    EINTR with that remainder, later calls
 *                                    are skipped
 *   ORVA_FAULT_GETAFFINITY=WHAT      sched_getaffinity() fails with errno WHAT
 *                                    (a number), or with "empty" succeeds
 *                                    with an empty set
 *   ORVA_FAULT_NPROCESSORS=N[:ERRNO] sysconf(_SC_NPROCESSORS_ONLN) returns N,
 *                                    setting errno to ERRNO when given
 */
#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int ns_trace, ns_mode; /* 1 skip, 2 fail, 3 eintr once */
static int ns_fail;
static long ns_rem_sec, ns_rem_nsec;
static int ns_calls;
static const char* affinity_fault;
static int nproc_fault;
static long nproc_value;
static int nproc_errno;

__attribute__((constructor)) static void sleep_fault_init(void) {
  const char* t = getenv("ORVA_FAULT_NANOSLEEP_TRACE");
  ns_trace = t && *t == '1';
  const char* m = getenv("ORVA_FAULT_NANOSLEEP");
  if (m && strcmp(m, "skip") == 0) ns_mode = 1;
  if (m && strncmp(m, "fail:", 5) == 0) ns_mode = 2, ns_fail = atoi(m + 5);
  if (m && strncmp(m, "eintr:", 6) == 0) {
    char* end;
    ns_mode = 3;
    ns_rem_sec = strtol(m + 6, &end, 10);
    ns_rem_nsec = *end == ':' ? strtol(end + 1, NULL, 10) : 0;
  }
  affinity_fault = getenv("ORVA_FAULT_GETAFFINITY");
  if (affinity_fault && !*affinity_fault) affinity_fault = NULL;
  const char* n = getenv("ORVA_FAULT_NPROCESSORS");
  if (n && *n) {
    char* end;
    nproc_fault = 1;
    nproc_value = strtol(n, &end, 10);
    if (*end == ':') nproc_errno = atoi(end + 1);
  }
}

static size_t put_num(char* out, long long v) {
  char d[24];
  size_t n = 0, k = 0;
  unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
  if (v < 0) out[n++] = '-';
  do d[k++] = (char)('0' + u % 10), u /= 10;
  while (u);
  while (k) out[n++] = d[--k];
  return n;
}

static void trace_sleep(clockid_t clock, int flags, const struct timespec* req, int r,
                        const struct timespec* rem) {
  char buf[160] = "clock_nanosleep ";
  size_t n = strlen(buf);
  n += put_num(buf + n, clock);
  buf[n++] = ' ';
  n += put_num(buf + n, flags);
  buf[n++] = ' ';
  n += put_num(buf + n, req->tv_sec);
  buf[n++] = ' ';
  n += put_num(buf + n, req->tv_nsec);
  memcpy(buf + n, " -> ", 4);
  n += 4;
  n += put_num(buf + n, r);
  if (r == EINTR && rem) {
    buf[n++] = ' ';
    n += put_num(buf + n, rem->tv_sec);
    buf[n++] = ' ';
    n += put_num(buf + n, rem->tv_nsec);
  }
  buf[n++] = '\n';
  syscall(SYS_write, 2, buf, n);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
  struct timespec asked = *req;
  int r;
  ++ns_calls;
  if (ns_mode == 1 || (ns_mode == 3 && ns_calls > 1)) {
    r = 0;
  } else if (ns_mode == 2) {
    r = ns_fail;
  } else if (ns_mode == 3) {
    r = EINTR;
    if (rem) rem->tv_sec = ns_rem_sec, rem->tv_nsec = ns_rem_nsec;
  } else {
    static int (*f)(clockid_t, int, const struct timespec*, struct timespec*);
    if (!f)
      f = (int (*)(clockid_t, int, const struct timespec*, struct timespec*))dlsym(
          RTLD_NEXT, "clock_nanosleep");
    r = f(clock, flags, req, rem);
  }
  if (ns_trace) trace_sleep(clock, flags, &asked, r, rem);
  return r;
}

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) {
  if (affinity_fault) {
    if (strcmp(affinity_fault, "empty") == 0) {
      memset(set, 0, size);
      return 0;
    }
    errno = atoi(affinity_fault);
    return -1;
  }
  static int (*f)(pid_t, size_t, cpu_set_t*);
  if (!f) f = (int (*)(pid_t, size_t, cpu_set_t*))dlsym(RTLD_NEXT, "sched_getaffinity");
  return f(pid, size, set);
}

long sysconf(int name) {
  if (nproc_fault && name == _SC_NPROCESSORS_ONLN) {
    if (nproc_errno) errno = nproc_errno;
    return nproc_value;
  }
  static long (*f)(int);
  if (!f) f = (long (*)(int))dlsym(RTLD_NEXT, "sysconf");
  return f(name);
}

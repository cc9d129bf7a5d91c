/* Random-source faults for the LD_PRELOAD interposer (see fault.c), read
 * once at load:
 *
 *   ORVA_FAULT_GETRANDOM=RULE,RULE   getrandom() fails by the first rule that
 *                                    matches: ERRNO@FLAGS fails calls made
 *                                    with exactly FLAGS, ERRNO alone fails
 *                                    every call
 *   ORVA_FAULT_GETRANDOM_SKIP=N      the rules apply only after N calls
 *   ORVA_FAULT_GETRANDOM_EINTR=N     the first N calls fail with EINTR
 *   ORVA_FAULT_GETRANDOM_MAX=N       a call fills at most N bytes
 *   ORVA_FAULT_GETRANDOM_TRACE=1     one line on descriptor 2 per call:
 *                                    "getrandom LEN FLAGS = RET" (RET is
 *                                    -ERRNO on failure)
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static const char* rules;
static long eintr_left, max_fill, skip_left;
static int trace_on;

__attribute__((constructor)) static void random_fault_init(void) {
  rules = getenv("ORVA_FAULT_GETRANDOM");
  const char* e = getenv("ORVA_FAULT_GETRANDOM_EINTR");
  eintr_left = e ? strtol(e, NULL, 10) : 0;
  const char* k = getenv("ORVA_FAULT_GETRANDOM_SKIP");
  skip_left = k ? strtol(k, NULL, 10) : 0;
  const char* m = getenv("ORVA_FAULT_GETRANDOM_MAX");
  max_fill = m ? strtol(m, NULL, 10) : 0;
  const char* t = getenv("ORVA_FAULT_GETRANDOM_TRACE");
  trace_on = t && *t == '1';
}

static int rule_errno(unsigned flags) {
  if (!rules) return 0;
  for (const char* p = rules; *p;) {
    char* end;
    long code = strtol(p, &end, 10);
    int match = 1;
    if (*end == '@') {
      long f = strtol(end + 1, &end, 10);
      match = (unsigned)f == flags;
    }
    if (match && code) return (int)code;
    p = *end == ',' ? end + 1 : end;
    if (end == p && *p) break;
  }
  return 0;
}

ssize_t getrandom(void* buf, size_t len, unsigned flags) {
  long r;
  int code = skip_left > 0 ? (skip_left--, 0) : rule_errno(flags);
  if (eintr_left > 0) {
    eintr_left--;
    errno = EINTR;
    r = -1;
  } else if (code) {
    errno = code;
    r = -1;
  } else {
    size_t n = max_fill > 0 && len > (size_t)max_fill ? (size_t)max_fill : len;
    r = syscall(SYS_getrandom, buf, n, flags);
  }
  if (trace_on) {
    int saved = errno;
    char line[96];
    int k = snprintf(line, sizeof line, "getrandom %zu %u = %ld\n", len, flags,
                     r == -1 ? -(long)saved : r);
    if (k > 0) (void)!syscall(SYS_write, 2, line, (size_t)k);
    errno = saved;
  }
  return r;
}

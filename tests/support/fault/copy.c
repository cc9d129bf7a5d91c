/* Kernel copy and pipe faults for the LD_PRELOAD interposer (see fault.c),
 * read once at load:
 *
 *   ORVA_FAULT_COPY_TRACE=1          one line on descriptor 2 per call of
 *                                    copy_file_range, sendfile64 and splice:
 *                                    "copy_file_range IN OUT LEN = RET",
 *                                    "sendfile OUT IN LEN = RET",
 *                                    "splice IN OUT LEN = RET" (RET is -ERRNO
 *                                    on failure)
 *   ORVA_FAULT_COPY_FILE_RANGE=ERRNO copy_file_range() fails with ERRNO,
 *                                    the probe call (both descriptors -1)
 *                                    included
 *   ORVA_FAULT_COPY_FILE_RANGE_FILES=1
 *                                    ... but only for calls on real
 *                                    descriptors: the probe reaches the
 *                                    kernel (a per-file refusal)
 *   ORVA_FAULT_COPY_FILE_RANGE_PROBE_OK=1
 *                                    the probe call (both descriptors -1)
 *                                    reports success, copying nothing
 *   ORVA_FAULT_COPY_FILE_RANGE_SKIP=N
 *                                    the first N calls are left alone before
 *                                    the failures start
 *   ORVA_FAULT_SENDFILE=ERRNO[:N]    sendfile64() fails with ERRNO after N
 *                                    (default 0) calls were left alone
 *   ORVA_FAULT_SPLICE=ERRNO[:N]      the same for splice()
 *   ORVA_FAULT_PIPE2_BAD_WRITE=1     pipe2() closes the write end it got and
 *                                    reports -1 in its place
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <unistd.h>

static int trace_on, cfr_errno, cfr_files, cfr_probe_ok, pipe2_bad;
static long cfr_skip, sendfile_skip, splice_skip;
static int sendfile_errno, splice_errno;

static long env_num(const char* name) {
  const char* v = getenv(name);
  return v && *v ? strtol(v, NULL, 10) : 0;
}

static void errno_and_skip(const char* name, int* err, long* skip) {
  const char* v = getenv(name);
  if (!v || !*v) return;
  *err = atoi(v);
  const char* c = strchr(v, ':');
  if (c) *skip = strtol(c + 1, NULL, 10);
}

__attribute__((constructor)) static void copy_fault_init(void) {
  trace_on = (int)env_num("ORVA_FAULT_COPY_TRACE");
  cfr_errno = (int)env_num("ORVA_FAULT_COPY_FILE_RANGE");
  cfr_files = (int)env_num("ORVA_FAULT_COPY_FILE_RANGE_FILES");
  cfr_skip = env_num("ORVA_FAULT_COPY_FILE_RANGE_SKIP");
  cfr_probe_ok = (int)env_num("ORVA_FAULT_COPY_FILE_RANGE_PROBE_OK");
  errno_and_skip("ORVA_FAULT_SENDFILE", &sendfile_errno, &sendfile_skip);
  errno_and_skip("ORVA_FAULT_SPLICE", &splice_errno, &splice_skip);
  pipe2_bad = (int)env_num("ORVA_FAULT_PIPE2_BAD_WRITE");
}

static void trace(const char* call, long a, long b, size_t len, long ret) {
  if (!trace_on) return;
  char line[128];
  int n = snprintf(line, sizeof line, "%s %ld %ld %zu = %ld\n", call, a, b, len, ret);
  if (n > 0) (void)!syscall(SYS_write, 2, line, (size_t)n);
}

static long result(long r) { return r == -1 ? -errno : r; }

ssize_t copy_file_range(int in, off64_t* in_off, int out, off64_t* out_off, size_t len,
                        unsigned flags) {
  long r;
  int probe = in == -1 && out == -1;
  if (probe && cfr_probe_ok) {
    r = 0;
  } else if (cfr_errno && !(cfr_files && probe) && cfr_skip-- <= 0) {
    errno = cfr_errno;
    r = -1;
  } else {
    r = syscall(SYS_copy_file_range, in, in_off, out, out_off, len, flags);
  }
  int saved = errno;
  trace("copy_file_range", in, out, len, result(r));
  errno = saved;
  return r;
}

ssize_t sendfile64(int out, int in, off64_t* off, size_t len) {
  long r;
  if (sendfile_errno && sendfile_skip-- <= 0) {
    errno = sendfile_errno;
    r = -1;
  } else {
    r = syscall(SYS_sendfile, out, in, off, len);
  }
  int saved = errno;
  trace("sendfile", out, in, len, result(r));
  errno = saved;
  return r;
}
ssize_t sendfile(int out, int in, off_t* off, size_t len) __attribute__((alias("sendfile64")));

ssize_t splice(int in, off64_t* in_off, int out, off64_t* out_off, size_t len, unsigned flags) {
  long r;
  if (splice_errno && splice_skip-- <= 0) {
    errno = splice_errno;
    r = -1;
  } else {
    r = syscall(SYS_splice, in, in_off, out, out_off, len, flags);
  }
  int saved = errno;
  trace("splice", in, out, len, result(r));
  errno = saved;
  return r;
}

int pipe2(int fds[2], int flags) {
  long r = syscall(SYS_pipe2, fds, flags);
  if (r == 0 && pipe2_bad) {
    close(fds[1]);
    fds[1] = -1;
  }
  return (int)r;
}

/* Process-spawning faults for the LD_PRELOAD interposer (see fault.c), read
 * once at load:
 *
 *   ORVA_FAULT_PIDFD_OPEN=ERRNO     syscall(SYS_pidfd_open, ...) fails with
 *                                   ERRNO (as on a kernel without process
 *                                   descriptors)
 *   ORVA_FAULT_PIDFD_SPAWNP=MODE    this interposer provides the C library's
 *                                   pidfd_spawnp (which older C libraries
 *                                   lack), built from posix_spawnp and
 *                                   pidfd_open: MODE "works", or an ERRNO it
 *                                   returns without starting anything (38 for
 *                                   ENOSYS). Without the variable the
 *                                   function is not found by dlsym.
 *   ORVA_FAULT_SPAWN_TRACE=1        one line "posix_spawnp", "pidfd_spawnp"
 *                                   or "fork" on descriptor 2 per call
 */
#include <dlfcn.h>
#include <errno.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int pidfd_open_errno, spawn_trace;
static const char* pidfd_spawnp_mode;

__attribute__((constructor)) static void process_fault_init(void) {
  const char* v = getenv("ORVA_FAULT_PIDFD_OPEN");
  pidfd_open_errno = v && *v ? atoi(v) : 0;
  pidfd_spawnp_mode = getenv("ORVA_FAULT_PIDFD_SPAWNP");
  v = getenv("ORVA_FAULT_SPAWN_TRACE");
  spawn_trace = v && *v == '1';
}

static void trace(const char* s) {
  if (spawn_trace) syscall(SYS_write, 2, s, strlen(s));
}

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

long syscall(long n, ...) {
  va_list ap;
  va_start(ap, n);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
  va_end(ap);
  if (n == SYS_pidfd_open && pidfd_open_errno) {
    errno = pidfd_open_errno;
    return -1;
  }
  static long (*real)(long, ...);
  if (!real) real = (long (*)(long, ...))next("syscall");
  return real(n, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* fa,
                 const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  trace("posix_spawnp\n");
  static int (*real)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                     const posix_spawnattr_t*, char* const*, char* const*);
  if (!real)
    real = (int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                    const posix_spawnattr_t*, char* const*, char* const*))next("posix_spawnp");
  return real(pid, file, fa, attr, argv, envp);
}

pid_t fork(void) {
  trace("fork\n");
  static pid_t (*real)(void);
  if (!real) real = (pid_t(*)(void))next("fork");
  return real();
}

/* Found by dlsym only while ORVA_FAULT_PIDFD_SPAWNP is set (see thread.c's
 * dlsym). */
int orva_fault_pidfd_spawnp(int* pidfd, const char* file, const posix_spawn_file_actions_t* fa,
                            const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  trace("pidfd_spawnp\n");
  if (strcmp(pidfd_spawnp_mode, "works") != 0) return atoi(pidfd_spawnp_mode);
  static int (*real)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                     const posix_spawnattr_t*, char* const*, char* const*);
  if (!real)
    real = (int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                    const posix_spawnattr_t*, char* const*, char* const*))next("posix_spawnp");
  pid_t pid;
  int rc = real(&pid, file, fa, attr, argv, envp);
  if (rc != 0) return rc;
  static long (*sc)(long, ...);
  if (!sc) sc = (long (*)(long, ...))next("syscall");
  long fd = sc(SYS_pidfd_open, (long)pid, 0L, 0L, 0L, 0L, 0L);
  if (fd < 0) return errno;
  *pidfd = (int)fd;
  return 0;
}

void* orva_fault_process_dlsym(const char* name) {
  if (pidfd_spawnp_mode && strcmp(name, "pidfd_spawnp") == 0)
    return (void*)&orva_fault_pidfd_spawnp;
  return NULL;
}

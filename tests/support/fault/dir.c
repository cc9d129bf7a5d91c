/* Directory faults for the LD_PRELOAD interposer (see fault.c), read once
 * at load:
 *
 *   ORVA_FAULT_DIR_TRACE=1           one line on descriptor 2 per mkdir
 *                                    ("mkdir PATH = RET") and per fstatat64
 *                                    ("fstatat NAME FLAGS = RET"); RET is
 *                                    -ERRNO on failure
 *   ORVA_FAULT_READDIR_UNKNOWN=1     readdir64() reports every entry's type
 *                                    byte as 0 (unknown), as some file
 *                                    systems do
 *   ORVA_FAULT_READDIR=ERRNO:N       readdir64() fails with ERRNO once N
 *                                    entries were returned (every later call
 *                                    fails too)
 *   ORVA_FAULT_CLOSEDIR=ERRNO        closedir() closes the stream, then
 *                                    reports failure with ERRNO
 */
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int dir_trace, readdir_unknown, readdir_errno, closedir_errno;
static long readdir_after = -1;

static long env_num(const char* name) {
  const char* v = getenv(name);
  return v && *v ? strtol(v, NULL, 10) : 0;
}

__attribute__((constructor)) static void dir_fault_init(void) {
  dir_trace = (int)env_num("ORVA_FAULT_DIR_TRACE");
  readdir_unknown = (int)env_num("ORVA_FAULT_READDIR_UNKNOWN");
  const char* r = getenv("ORVA_FAULT_READDIR");
  if (r && *r) {
    readdir_errno = atoi(r);
    const char* c = strchr(r, ':');
    readdir_after = c ? strtol(c + 1, NULL, 10) : 0;
  }
  closedir_errno = (int)env_num("ORVA_FAULT_CLOSEDIR");
}

static void line(const char* text) { (void)!syscall(SYS_write, 2, text, strlen(text)); }

int mkdir(const char* path, mode_t mode) {
  long r = syscall(SYS_mkdirat, AT_FDCWD, path, mode);
  if (dir_trace) {
    int saved = errno;
    char buf[4200];
    snprintf(buf, sizeof buf, "mkdir %s = %ld\n", path, r == -1 ? -(long)saved : r);
    line(buf);
    errno = saved;
  }
  return (int)r;
}

int fstatat64(int dirfd, const char* name, struct stat64* st, int flags) {
  long r = syscall(SYS_newfstatat, dirfd, name, st, flags);
  if (dir_trace) {
    int saved = errno;
    char buf[4200];
    snprintf(buf, sizeof buf, "fstatat %s %d = %ld\n", name, flags, r == -1 ? -(long)saved : r);
    line(buf);
    errno = saved;
  }
  return (int)r;
}
int fstatat(int dirfd, const char* name, struct stat* st, int flags)
    __attribute__((alias("fstatat64")));

typedef struct dirent64* (*readdir64_fn)(DIR*);
typedef int (*closedir_fn)(DIR*);

struct dirent64* readdir64(DIR* d) {
  static readdir64_fn real;
  if (!real) real = (readdir64_fn)dlsym(RTLD_NEXT, "readdir64");
  if (readdir_errno && readdir_after-- <= 0) {
    readdir_after = 0;
    errno = readdir_errno;
    return NULL;
  }
  struct dirent64* e = real(d);
  if (e && readdir_unknown) e->d_type = DT_UNKNOWN;
  return e;
}

int closedir(DIR* d) {
  static closedir_fn real;
  if (!real) real = (closedir_fn)dlsym(RTLD_NEXT, "closedir");
  int r = real(d);
  if (closedir_errno) {
    errno = closedir_errno;
    return -1;
  }
  return r;
}
